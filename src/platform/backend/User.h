#pragma once
#include <optional>
#include <string>

namespace backend {

// A signed-in account as the client sees it.
struct User {
  std::string uid;
  std::string email;
  std::optional<std::string> displayName;
  bool emailVerified = false;

  bool operator==(const User&) const = default;
};

}  // namespace backend
