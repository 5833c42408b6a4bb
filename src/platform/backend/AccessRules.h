#pragma once
// Who may read and write what. Everything not allowed here is denied.
//
//   users/<uid>/...   the signed-in user <uid> only
//   usernames/<name>  anyone reads this one child; a signed-in user creates it
//                     as true when absent and then owns it; overwriting or
//                     removing only by that account, whatever display names
//                     say; no listing
//   emails/<key>      anyone reads this one child; true written only by the
//                     verified user whose address the key encodes; no listing
//   storage           anyone reads; a user writes only "graffities_<uid>.png"
#include <optional>
#include <string>

#include "platform/backend/Error.h"
#include "platform/backend/Path.h"
#include "platform/backend/Tree.h"
#include "platform/backend/User.h"

namespace backend {

class AccessRules {
 public:
  // `who` is null for a request without a valid sign-in.
  static std::optional<Error> CheckRead(const User* who, const Path& path);
  // `value` is the stored form of what is written (nullopt removes); `exists` tells whether the node is there now;
  // `owner` is the account a name entry belongs to (null: none recorded).
  static std::optional<Error> CheckWrite(const User* who, const Path& path, const std::optional<tree::Node>& value,
                                         bool exists, const std::string* owner = nullptr);
  // Index entries that remember the account that created them.
  static bool IsOwnedEntry(const Path& path) { return path.size() == 2 && path[0] == "usernames"; }
  static std::optional<Error> CheckStorageWrite(const User* who, const std::string& objectName);

  // Storage object names: 1..200 of letters, digits, ".", "_" and "-", not starting with ".".
  static bool IsObjectName(const std::string& name);
  // Account ids as the backend makes them: 1..128 of letters, digits, "_" and "-".
  static bool IsAccountId(const std::string& uid);
  static std::string GraffitiObjectName(const std::string& uid) { return "graffities_" + uid + ".png"; }

  static Error Denied() { return Error{PermissionDenied, "Permission denied"}; }
};

}  // namespace backend
