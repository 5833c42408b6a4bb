#pragma once
// Runs the real citygame executable with arguments, as an operator would.
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace apptest {

struct Result {
  int code;
  std::string out;  // stdout and stderr together
};

inline Result RunCitygame(const std::string& args) {
  std::string cmd = std::string(CITYGAME_BIN) + " " + args + " 2>&1";
  Result r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace apptest
