/*
 * Turns the account calls of one client into requests that the session runs against the server,
 * and keeps the signed-in state in step with the outcomes. Each request takes a shared server
 * pointer and copies of its arguments; a second function receives the outcome and settles the
 * promise whose task the caller already holds. Token, user and kept copy change together through
 * Adopt and DropLocal, while reload and setDisplayName renew only the user. Those two and
 * deleteCurrentUser compare the token they were sent with to the current one, so a late answer
 * cannot touch a newer sign-in.
 */
#include "platform/backend/Auth.h"

#include "platform/backend/Session.h"

namespace backend {

Auth::Auth(Session& session) : session_(session), kept_(session.dataDir()) {
  // With nothing kept, the token stays empty and user_ unset, which the other methods read as
  // signed out. A restored user raises no state event.
  if (auto k = kept_.Load()) {
    token_ = std::move(k->token);
    user_ = std::move(k->user);
  }
}

Auth& Auth::instance() { return Session::current().auth(); }

template <class T>
Task<T> Auth::NoUser() {
  return session_.FailLater<T>(Error{OtherAuth, "No user is signed in."});
}

void Auth::Adopt(std::string token, User user) {
  // An unchanged token is not revoked, since it is the one about to be stored.
  if (!token_.empty() && token_ != token) {
    // The earlier kept sign-in of this phone is replaced; it should not linger.
    auto srv = session_.serverPtr();
    session_.Run([srv, old = token_] { srv->SignOut(old); return 0; }, [](int) {});
  }
  token_ = std::move(token);
  user_ = std::move(user);
  kept_.Save({token_, *user_});
  // Raised last, so a listener that asks for currentUser or sessionToken already sees the new
  // sign-in.
  stateChanged_.Invoke();
}

void Auth::DropLocal() {
  // Read before the reset: a second call finds no user and raises no event, though it still clears
  // the kept copy.
  bool had = user_.has_value();
  token_.clear();
  user_.reset();
  kept_.Clear();
  if (had) stateChanged_.Invoke();
}

Task<User> Auth::signIn(std::string email, std::string password) {
  Promise<User> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, email = std::move(email), password = std::move(password)] { return srv->SignIn(email, password); },
               [this, p](Outcome<SignInGrant> r) mutable {
                 if (!r.ok()) return p.fail(*r.error);
                 // The token is moved but the user copied, because the promise is resolved with
                 // the same user below.
                 Adopt(std::move(r.value.sessionToken), r.value.user);
                 p.resolve(r.value.user);
               });
  return p.task();
}

Task<User> Auth::createUser(std::string email, std::string password) {
  Promise<User> p;
  auto srv = session_.serverPtr();
  session_.Run(
      [srv, email = std::move(email), password = std::move(password)] { return srv->CreateUser(email, password); },
      [this, p](Outcome<SignInGrant> r) mutable {
        if (!r.ok()) return p.fail(*r.error);
        Adopt(std::move(r.value.sessionToken), r.value.user);
        p.resolve(r.value.user);
      });
  return p.task();
}

void Auth::signOut() {
  if (!token_.empty()) {
    auto srv = session_.serverPtr();
    session_.Run([srv, old = token_] { srv->SignOut(old); return 0; }, [](int) {});
  }
  // Local state goes at once, without waiting for the server; the request above holds its own copy
  // of the token.
  DropLocal();
}

Task<User> Auth::reload() {
  if (!user_) return NoUser<User>();
  Promise<User> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = token_] { return srv->Reload(t); },
               [this, p, t = token_](Outcome<User> r) mutable {
                 if (!r.ok()) {
                   // A sign-in revoked elsewhere (deleted account, signed out on the backend) ends here too.
                   if (r.error->code == UserNotFound && token_ == t) DropLocal();
                   return p.fail(*r.error);
                 }
                 // After a change of sign-in the promise still gets the answer, but the user in it
                 // is no longer the current one and is not stored.
                 if (token_ == t) {
                   user_ = r.value;
                   kept_.Save({token_, *user_});
                 }
                 p.resolve(r.value);
               });
  return p.task();
}

Task<void> Auth::setDisplayName(std::string name) {
  if (!user_) return NoUser<void>();
  Promise<void> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = token_, name = std::move(name)] { return srv->SetDisplayName(t, name); },
               [this, p, t = token_](Outcome<User> r) mutable {
                 if (!r.ok()) return p.fail(*r.error);
                 if (token_ == t) {
                   user_ = r.value;
                   kept_.Save({token_, *user_});
                 }
                 p.resolve();
               });
  return p.task();
}

Task<void> Auth::sendEmailVerification() {
  if (!user_) return NoUser<void>();
  Promise<void> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = token_] { return srv->SendEmailVerification(t); },
               [p](Outcome<Nothing> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

Task<void> Auth::deleteCurrentUser() {
  if (!user_) return NoUser<void>();
  Promise<void> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = token_] { return srv->DeleteUser(t); },
               [this, p, t = token_](Outcome<Nothing> r) mutable {
                 if (!r.ok()) return p.fail(*r.error);
                 if (token_ == t) DropLocal();
                 p.resolve();
               });
  return p.task();
}

Task<std::string> Auth::idToken() {
  if (!user_) return NoUser<std::string>();
  Promise<std::string> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = token_] { return srv->IssueIdToken(t); },
               [p](Outcome<std::string> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

}  // namespace backend
