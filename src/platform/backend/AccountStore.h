#pragma once
// Accounts, kept sign-ins, verification links, rate limits and the outbox of
// the embedded backend. Called with the backend's lock held.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/Config.h"
#include "platform/backend/Error.h"
#include "platform/backend/SqliteDb.h"
#include "platform/backend/User.h"

namespace backend {

// A mail the backend "sent": kept for the operator to read.
struct Mail {
  int64_t id = 0;
  double sentAt = 0;
  std::string recipient, subject, body, link;
};

// A successful sign-in: the user and the new kept-sign-in token (the store keeps only its hash).
struct SignInGrant {
  User user;
  std::string sessionToken;
};

class AccountStore {
 public:
  AccountStore(SqliteDb& db, const Config& config, std::function<double()> now, std::vector<uint8_t> key);
  static void CreateSchema(SqliteDb& db);

  Outcome<SignInGrant> Create(const std::string& email, const std::string& password);
  Outcome<SignInGrant> SignIn(const std::string& email, const std::string& password);
  void Revoke(const std::string& sessionToken);
  // The account behind a kept sign-in, or nothing for an unknown or revoked token.
  std::optional<User> Resolve(const std::string& sessionToken);
  Outcome<User> Reload(const std::string& sessionToken);
  Outcome<User> SetDisplayName(const std::string& sessionToken, const std::string& name);
  // Puts a mail with a verification link into the outbox; `linkBase` is the
  // address the link opens ("http://127.0.0.1:port/verify").
  Outcome<Nothing> SendVerification(const std::string& sessionToken, const std::string& linkBase);
  Outcome<Nothing> VerifyEmail(const std::string& linkToken);
  Outcome<Nothing> Delete(const std::string& sessionToken);

  // Short-lived proof of identity that another service can check with VerifyIdToken.
  Outcome<std::string> IssueIdToken(const std::string& sessionToken);
  std::optional<std::string> VerifyIdToken(const std::string& idToken);
  // The account as it stands now (verified flag, display name), or nothing when the token fails.
  std::optional<User> UserOfIdToken(const std::string& idToken);

  std::vector<Mail> Outbox(size_t limit);

  // The rules the account screens rely on, for tests and tools.
  static std::optional<Error> CheckEmail(const std::string& email);
  static std::optional<Error> CheckNewPassword(const std::string& password);

 private:
  std::optional<User> FindByUid(const std::string& uid);
  std::string NewSession(const std::string& uid);
  const std::string& DummyHash();
  int CountEvents(const std::string& bucket, double window);
  void RecordEvent(const std::string& bucket);
  void ClearEvents(const std::string& bucket);

  SqliteDb& db_;
  const Config& config_;
  std::function<double()> now_;
  std::vector<uint8_t> key_;
  std::string dummyHash_;
};

}  // namespace backend
