#pragma once
#include <memory>

#include "platform/engine/Content.h"

namespace testsupport {

// The authored content of the repository, loaded once per test process with
// every type registered. Fails the calling test when the content has errors.
std::shared_ptr<const engine::Content> RepoContent();

}  // namespace testsupport
