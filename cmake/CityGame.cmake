# citygame_check_deps(<name> <dep>...): every dependency is a target that exists
# already (libraries are added lowest layer first, so a name that is missing is
# a misspelling or points upwards) or a library file found by path.
function(citygame_check_deps name)
  foreach(d ${ARGN})
    if(NOT TARGET ${d} AND NOT IS_ABSOLUTE "${d}")
      message(FATAL_ERROR "${name}: unknown dependency '${d}' (not a target defined before it)")
    endif()
  endforeach()
endfunction()

# citygame_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One library per folder; headers are included as "<folder-relative-to-src>/File.h".
# <name>_link_check links the whole library against its declared dependencies
# alone, so a library that uses one it does not declare fails the build.
function(citygame_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  citygame_check_deps(${name} ${A_DEPS} ${A_PRIVATE_DEPS})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${name} PUBLIC CITYGAME_CONTENT_DIR="${CITYGAME_CONTENT_DIR}")
  add_executable(${name}_link_check "${CMAKE_SOURCE_DIR}/cmake/LinkCheck.cpp")
  target_link_libraries(${name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()

# Tests keep their cache and data under the build folder, never the user's own.
set(CITYGAME_TEST_ENV "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-home/cache;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data")

# citygame_test(<name> SOURCES ... DEPS ...)
# One test executable, registered with CTest as one entry.
function(citygame_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  citygame_check_deps(${name} ${A_DEPS})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${CITYGAME_TEST_ENV}")
endfunction()

# citygame_game_library(<name> [DEPS ...]): a game folder; every *.cpp under it
# is part of the library, linked with the engine and the listed libraries.
function(citygame_game_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "// ${name} has no sources yet\n")
    set(srcs "${stub}")
  endif()
  citygame_library(${name} SOURCES ${srcs} DEPS engine ${A_DEPS})
endfunction()

# citygame_folder_tests(<name> [DEPS ...]): every *.cpp of the test folder in one executable.
function(citygame_folder_tests name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  citygame_test(${name} SOURCES ${srcs} DEPS ${A_DEPS})
endfunction()

# citygame_bench(<name> SOURCES ... DEPS ...)
function(citygame_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  citygame_check_deps(${name} ${A_DEPS})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
