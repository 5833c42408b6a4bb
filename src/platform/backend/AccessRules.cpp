/*
 * Decides from the path and the signed-in user whether a request may go ahead: an empty optional
 * means allowed, an Error means refused. CheckRead and CheckWrite try the path shapes they know
 * and end in Denied, so an unmatched path is refused. No state is kept here; the caller finds out
 * whether the node exists and who owns it, and passes both in.
 */
#include "platform/backend/AccessRules.h"

#include <cctype>

namespace backend {

namespace {

bool IsTrue(const std::optional<tree::Node>& v) { return v && v->is_boolean() && v->get<bool>(); }

// Letter case is ignored, so a key that differs from EmailKey's result only in case still matches.
bool SameAddressKey(const std::string& email, const std::string& key) {
  std::string k = EmailKey(email);
  if (k.size() != key.size()) return false;
  for (size_t i = 0; i < k.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(k[i])) != std::tolower(static_cast<unsigned char>(key[i])))
      return false;
  return true;
}

}  // namespace

std::optional<Error> AccessRules::CheckRead(const User* who, const Path& path) {
  if (path.size() >= 2 && path[0] == "users") {
    if (who && path[1] == who->uid) return std::nullopt;
    return Denied();
  }
  if (path.size() == 2 && (path[0] == "usernames" || path[0] == "emails")) return std::nullopt;
  return Denied();
}

std::optional<Error> AccessRules::CheckWrite(const User* who, const Path& path, const std::optional<tree::Node>& value,
                                             bool exists, const std::string* owner) {
  if (!who) return Denied();
  if (path.size() >= 2 && path[0] == "users") {
    if (path[1] == who->uid) return std::nullopt;
    return Denied();
  }
  if (IsOwnedEntry(path)) {
    // A renamed display name proves nothing: the entry belongs to the account that took it.
    bool mine = owner && *owner == who->uid;
    // Removal needs the recorded owner; with none recorded, mine is false and the removal is
    // refused.
    if (!value) return mine ? std::nullopt : std::optional<Error>(Denied());
    if (!IsTrue(value)) return Denied();
    // A free name goes to whoever asks first; a taken one can be rewritten only by its owner.
    if (!exists || mine) return std::nullopt;
    return Denied();
  }
  if (path.size() == 2 && path[0] == "emails") {
    // A removal carries no value, so IsTrue fails and even the verified user is refused.
    if (IsTrue(value) && who->emailVerified && SameAddressKey(who->email, path[1])) return std::nullopt;
    return Denied();
  }
  return Denied();
}

bool AccessRules::IsObjectName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

bool AccessRules::IsAccountId(const std::string& uid) {
  if (uid.empty() || uid.size() > 128) return false;
  for (unsigned char c : uid)
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  return true;
}

std::optional<Error> AccessRules::CheckStorageWrite(const User* who, const std::string& objectName) {
  if (!who) return Denied();
  if (objectName != GraffitiObjectName(who->uid)) return Denied();
  return std::nullopt;
}

}  // namespace backend
