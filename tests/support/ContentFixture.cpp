/*
 * Loads the repository's content inside a static's initializer, after registering the types, so
 * only the first test to ask for it gets any load errors as failures.
 */
#include "support/ContentFixture.h"

#include <gtest/gtest.h>

#include "RegisterAll.h"

namespace testsupport {

std::shared_ptr<const engine::Content> RepoContent() {
  static std::shared_ptr<const engine::Content> cached = [] {
    citygame::RegisterAllTypes();
    auto c = std::make_shared<engine::Content>();
    std::vector<engine::ContentError> errors;
    c->LoadDirectory(engine::Content::DefaultDirectory(), errors);
    for (auto& e : errors) ADD_FAILURE() << e.ToString();
    return std::shared_ptr<const engine::Content>(c);
  }();
  return cached;
}

}  // namespace testsupport
