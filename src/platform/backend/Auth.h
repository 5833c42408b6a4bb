#pragma once
#include <optional>
#include <string>

#include "platform/backend/KeptSignIn.h"
#include "platform/backend/Task.h"
#include "platform/backend/User.h"
#include "platform/engine/Event.h"

namespace backend {

class Session;

// E-mail and password accounts of one client. The signed-in user is restored
// from the kept sign-in when the session starts. Failures carry the AuthCode
// numbers the account screens map to messages.
class Auth {
 public:
  explicit Auth(Session& session);
  // The current client's accounts.
  static Auth& instance();

  std::optional<User> currentUser() const { return user_; }
  // Sign-in, sign-out, deletion, and a reload that finds the sign-in revoked.
  [[nodiscard]] engine::Subscription onStateChanged(std::function<void()> fn) {
    return stateChanged_.Subscribe(std::move(fn));
  }
  // How many listen: a menu that is gone must not be among them.
  size_t stateChangedListeners() const { return stateChanged_.size(); }

  Task<User> signIn(std::string email, std::string password);
  // The new account starts unverified and signed in.
  Task<User> createUser(std::string email, std::string password);
  // Revokes the kept sign-in.
  void signOut();
  // The verified flag and the name as the backend has them now.
  Task<User> reload();
  Task<void> setDisplayName(std::string name);
  // A mail with a verification link goes to the outbox; rate-limited (TooManyRequests).
  Task<void> sendEmailVerification();
  Task<void> deleteCurrentUser();
  // A short-lived proof of identity for another service (the room service):
  // it hands the text to EmbeddedServer::VerifyIdToken, which gives back the account id.
  Task<std::string> idToken();

  // The kept-sign-in token of the current user; never logged. For the session's requests.
  const std::string& sessionToken() const { return token_; }

 private:
  void Adopt(std::string token, User user);
  void DropLocal();
  template <class T>
  Task<T> NoUser();

  Session& session_;
  KeptSignIn kept_;
  std::string token_;
  std::optional<User> user_;
  engine::Event<> stateChanged_;
};

}  // namespace backend
