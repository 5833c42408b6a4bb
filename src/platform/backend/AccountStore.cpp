/*
 * Keeps accounts and sign-ins in SQLite and answers requests with a user, a token or an Error.
 * Create and SignIn hand out a random session token whose hash alone is stored; the calls that
 * read or change an account with that token resolve it to the account first. Id tokens have no row
 * at all: they carry the uid and expiry themselves and are checked against the signing key. Failed
 * sign-ins and sent mails are counted in one table under separate buckets. CreateSchema must have
 * run on the database before the other queries can work.
 */
#include "platform/backend/AccountStore.h"

#include <algorithm>
#include <cctype>

#include "platform/backend/Crypto.h"
#include "platform/backend/Utf8.h"

namespace backend {

namespace {

constexpr size_t kMaxPassword = 4096;
constexpr size_t kMaxDisplayName = 256;
constexpr size_t kUidLength = 28;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Error NoSession() { return Error{UserNotFound, "The user's sign-in is no longer valid. Please sign in again."}; }

// Reads by position, so a query passed here must select uid, email, display_name and verified as
// its first four columns, and must already stand on a row. Further columns may follow, as SignIn
// does with the hash at index 4.
User ReadUser(SqliteDb::Query& st) {
  User u;
  u.uid = st.text(0);
  u.email = st.text(1);
  // A name stored before names were checked may hold broken bytes: it is read mended.
  if (!st.isNull(2)) u.displayName = RepairUtf8(st.text(2));
  u.emailVerified = st.integer(3) != 0;
  return u;
}

}  // namespace

// The database and config are held by reference and must outlive the store. The clock has to count
// in seconds, since the windows and lifetimes from config are added to or taken from it. Id tokens
// signed under one key fail under another, so changing the key ends those already issued.
AccountStore::AccountStore(SqliteDb& db, const Config& config, std::function<double()> now, std::vector<uint8_t> key)
    : db_(db), config_(config), now_(std::move(now)), key_(std::move(key)) {}

// Each statement is skipped when its table or index exists, so this can run at every start; for
// the same reason, editing a column here does not alter an existing database. The email column
// keeps the address as typed, while email_norm holds the lower-case form whose UNIQUE constraint
// stops two accounts differing only in case.
void AccountStore::CreateSchema(SqliteDb& db) {
  db.Run(
      "CREATE TABLE IF NOT EXISTS accounts(uid TEXT PRIMARY KEY, email TEXT NOT NULL, email_norm TEXT NOT NULL UNIQUE,"
      " pw_hash TEXT NOT NULL, display_name TEXT, verified INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL)");
  db.Run(
      "CREATE TABLE IF NOT EXISTS sessions(token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, created REAL NOT NULL)");
  db.Run("CREATE INDEX IF NOT EXISTS sessions_uid ON sessions(uid)");
  db.Run(
      "CREATE TABLE IF NOT EXISTS verifications(token_hash TEXT PRIMARY KEY, uid TEXT NOT NULL, email TEXT NOT NULL,"
      " expires REAL NOT NULL)");
  db.Run("CREATE TABLE IF NOT EXISTS rate_events(bucket TEXT NOT NULL, at REAL NOT NULL)");
  db.Run("CREATE INDEX IF NOT EXISTS rate_events_bucket ON rate_events(bucket, at)");
  db.Run(
      "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, sent_at REAL NOT NULL,"
      " recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL, link TEXT NOT NULL)");
}

std::optional<Error> AccountStore::CheckEmail(const std::string& email) {
  if (email.empty()) return Error{MissingEmail, "An email address must be provided."};
  auto bad = [] { return Error{InvalidEmail, "The email address is badly formatted."}; };
  if (email.size() > 254) return bad();
  size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return bad();
  std::string local = email.substr(0, at), domain = email.substr(at + 1);
  if (local.size() > 64 || domain.size() < 3) return bad();
  for (unsigned char c : local)
    if (!(std::isalnum(c) || std::string_view("!#$%&'*+/=?^_`{|}~.-").find(char(c)) != std::string_view::npos))
      return bad();
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos) return bad();
  if (domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.' ||
      domain.front() == '-' || domain.find("..") != std::string::npos)
    return bad();
  for (unsigned char c : domain)
    if (!(std::isalnum(c) || c == '.' || c == '-')) return bad();
  return std::nullopt;
}

// Lengths are in bytes, and both ends are inclusive: 6 and 4096 pass.
std::optional<Error> AccountStore::CheckNewPassword(const std::string& password) {
  if (password.empty()) return Error{MissingPassword, "A password must be provided."};
  if (password.size() < 6) return Error{WeakPassword, "The password must be 6 characters long or more."};
  if (password.size() > kMaxPassword) return Error{OtherAuth, "The password is too long."};
  return std::nullopt;
}

// Made from a random password on first use and then reused. It follows the same hashing setting as
// real accounts, so that checking against it costs what a real check costs.
const std::string& AccountStore::DummyHash() {
  if (dummyHash_.empty()) dummyHash_ = Crypto::HashPassword(Crypto::RandomToken(16), config_.fastPasswordHashing);
  return dummyHash_;
}

// Drops the bucket's outdated events before counting, so the table is pruned as it is used. With a
// window of 60 at time 1000, an event at 940 is deleted and one at 941 still counts.
int AccountStore::CountEvents(const std::string& bucket, double window) {
  double now = now_();
  db_.Prepare("DELETE FROM rate_events WHERE bucket = ?1 AND at <= ?2").bind(1, bucket).bind(2, now - window).run();
  auto st = db_.Prepare("SELECT COUNT(*) FROM rate_events WHERE bucket = ?1");
  st.bind(1, bucket);
  return st.step() ? int(st.integer(0)) : 0;
}

void AccountStore::RecordEvent(const std::string& bucket) {
  db_.Prepare("INSERT INTO rate_events(bucket, at) VALUES(?1, ?2)").bind(1, bucket).bind(2, now_()).run();
}

void AccountStore::ClearEvents(const std::string& bucket) {
  db_.Prepare("DELETE FROM rate_events WHERE bucket = ?1").bind(1, bucket).run();
}

// The returned token is the only plain copy; the row holds its hash, so a lost token cannot be
// read back and a new sign-in is needed.
std::string AccountStore::NewSession(const std::string& uid) {
  std::string token = Crypto::RandomToken(32);
  db_.Prepare("INSERT INTO sessions(token_hash, uid, created) VALUES(?1, ?2, ?3)")
      .bind(1, Crypto::HashToken(token))
      .bind(2, uid)
      .bind(3, now_())
      .run();
  return token;
}

std::optional<User> AccountStore::FindByUid(const std::string& uid) {
  auto st = db_.Prepare("SELECT uid, email, display_name, verified FROM accounts WHERE uid = ?1");
  st.bind(1, uid);
  if (!st.step()) return std::nullopt;
  return ReadUser(st);
}

Outcome<SignInGrant> AccountStore::Create(const std::string& email, const std::string& password) {
  if (auto e = CheckEmail(email)) return Outcome<SignInGrant>::Fail(*e);
  if (auto e = CheckNewPassword(password)) return Outcome<SignInGrant>::Fail(*e);
  std::string norm = Lower(email);
  {
    // Looking first gives the caller EmailInUse instead of a failed insert on the UNIQUE column.
    // The block also destroys the query object before the transaction opens.
    auto st = db_.Prepare("SELECT 1 FROM accounts WHERE email_norm = ?1");
    st.bind(1, norm);
    if (st.step())
      return Outcome<SignInGrant>::Fail({EmailInUse, "The email address is already in use by another account."});
  }
  // Hashing is slow by design, so it is done before the transaction starts.
  std::string hash = Crypto::HashPassword(password, config_.fastPasswordHashing);
  if (hash.empty()) return Outcome<SignInGrant>::Fail({InternalError, "The password could not be hashed."});
  SqliteDb::Transaction tx(db_);
  std::string uid;
  // Draws ids until one is unused, since uid is the primary key.
  for (;;) {
    uid = Crypto::RandomId(kUidLength);
    if (!FindByUid(uid)) break;
  }
  db_.Prepare(
         "INSERT INTO accounts(uid, email, email_norm, pw_hash, display_name, verified, created)"
         " VALUES(?1, ?2, ?3, ?4, NULL, 0, ?5)")
      .bind(1, uid)
      .bind(2, email)
      .bind(3, norm)
      .bind(4, hash)
      .bind(5, now_())
      .run();
  SignInGrant g;
  // The session is written in the same transaction as the account, so a new account is signed in
  // at once.
  g.sessionToken = NewSession(uid);
  tx.Commit();
  g.user = User{uid, email, std::nullopt, false};
  return Outcome<SignInGrant>::Ok(std::move(g));
}

Outcome<SignInGrant> AccountStore::SignIn(const std::string& email, const std::string& password) {
  if (email.empty()) return Outcome<SignInGrant>::Fail({MissingEmail, "An email address must be provided."});
  if (password.empty()) return Outcome<SignInGrant>::Fail({MissingPassword, "A password must be provided."});
  if (auto e = CheckEmail(email)) return Outcome<SignInGrant>::Fail(*e);
  std::string norm = Lower(email);
  // The bucket comes from the lower-case address, so different spellings of one address share a
  // single count, whether or not an account exists.
  std::string bucket = "signin:" + Crypto::HashToken(norm);
  // Checked before the password: with a limit of 5, five failures within the window make the sixth
  // try fail even with the right password. A refused try is not recorded, so it does not lengthen
  // the wait.
  if (CountEvents(bucket, config_.signInWindowSeconds) >= config_.signInAttempts)
    return Outcome<SignInGrant>::Fail(
        {TooManyRequests, "Access to this account has been temporarily disabled due to many failed login attempts."});

  std::optional<User> user;
  std::string hash;
  {
    auto st = db_.Prepare("SELECT uid, email, display_name, verified, pw_hash FROM accounts WHERE email_norm = ?1");
    st.bind(1, norm);
    if (st.step()) {
      user = ReadUser(st);
      hash = st.text(4);
    }
  }
  // The same Argon2 work whether or not the address has an account.
  bool good = Crypto::VerifyPassword(user ? hash : DummyHash(), password.size() > kMaxPassword ? "" : password);
  // A password over the size limit was checked as an empty one, which CheckNewPassword never lets
  // an account have.
  if (!user || !good) {
    RecordEvent(bucket);
    if (!user)
      return Outcome<SignInGrant>::Fail(
          {UserNotFound, "There is no user record corresponding to this identifier."});
    return Outcome<SignInGrant>::Fail({WrongPassword, "The password is invalid."});
  }
  // Success wipes the earlier failures, so only failures since the last good sign-in add up.
  ClearEvents(bucket);
  SqliteDb::Transaction tx(db_);
  // The plain password is at hand only here, so this is where a hash made with other settings can
  // be renewed. If the new hash comes out empty, the old one stays and the sign-in still succeeds.
  if (Crypto::NeedsRehash(hash, config_.fastPasswordHashing)) {
    std::string fresh = Crypto::HashPassword(password, config_.fastPasswordHashing);
    if (!fresh.empty())
      db_.Prepare("UPDATE accounts SET pw_hash = ?1 WHERE uid = ?2").bind(1, fresh).bind(2, user->uid).run();
  }
  SignInGrant g;
  g.user = *user;
  g.sessionToken = NewSession(user->uid);
  tx.Commit();
  return Outcome<SignInGrant>::Ok(std::move(g));
}

// An unknown token deletes no row and is not reported. Other sessions of the same account stay.
void AccountStore::Revoke(const std::string& sessionToken) {
  if (sessionToken.empty()) return;
  db_.Prepare("DELETE FROM sessions WHERE token_hash = ?1").bind(1, Crypto::HashToken(sessionToken)).run();
}

// The join yields a row only when both the session and its account exist. User data is read afresh
// each time, so a changed name or verified flag shows at once.
std::optional<User> AccountStore::Resolve(const std::string& sessionToken) {
  if (sessionToken.empty()) return std::nullopt;
  auto st = db_.Prepare(
      "SELECT a.uid, a.email, a.display_name, a.verified FROM sessions s JOIN accounts a ON a.uid = s.uid"
      " WHERE s.token_hash = ?1");
  st.bind(1, Crypto::HashToken(sessionToken));
  if (!st.step()) return std::nullopt;
  return ReadUser(st);
}

Outcome<User> AccountStore::Reload(const std::string& sessionToken) {
  auto u = Resolve(sessionToken);
  if (!u) return Outcome<User>::Fail(NoSession());
  return Outcome<User>::Ok(*u);
}

Outcome<User> AccountStore::SetDisplayName(const std::string& sessionToken, const std::string& name) {
  auto u = Resolve(sessionToken);
  if (!u) return Outcome<User>::Fail(NoSession());
  if (name.size() > kMaxDisplayName) return Outcome<User>::Fail({OtherAuth, "The display name is too long."});
  if (!IsUtf8(name)) return Outcome<User>::Fail({OtherAuth, "The display name is not valid UTF-8 text."});
  db_.Prepare("UPDATE accounts SET display_name = ?1 WHERE uid = ?2").bind(1, name).bind(2, u->uid).run();
  // Updates the copy read before the write, so the caller gets the new name without a second
  // query.
  u->displayName = name;
  return Outcome<User>::Ok(*u);
}

Outcome<Nothing> AccountStore::SendVerification(const std::string& sessionToken, const std::string& linkBase) {
  auto u = Resolve(sessionToken);
  if (!u) return Outcome<Nothing>::Fail(NoSession());
  if (CheckEmail(u->email))
    return Outcome<Nothing>::Fail({InvalidRecipient, "The email address of the recipient is invalid."});
  // Counted per account, apart from sign-in failures. Only mails that were queued are recorded, so
  // a refused request does not use up the allowance.
  std::string bucket = "mail:" + u->uid;
  if (CountEvents(bucket, config_.verificationWindowSeconds) >= config_.verificationMails)
    return Outcome<Nothing>::Fail(
        {TooManyRequests, "We have blocked all requests from this device due to unusual activity. Try again later."});
  std::string token = Crypto::RandomToken(32);
  std::string link = linkBase + "?oob=" + token;
  // The link's row, the mail and the rate event are committed together, so a queued mail has a
  // matching row for VerifyEmail to find.
  SqliteDb::Transaction tx(db_);
  db_.Prepare("INSERT INTO verifications(token_hash, uid, email, expires) VALUES(?1, ?2, ?3, ?4)")
      .bind(1, Crypto::HashToken(token))
      .bind(2, u->uid)
      .bind(3, u->email)
      .bind(4, now_() + config_.verificationLinkSeconds)
      .run();
  db_.Prepare("INSERT INTO outbox(sent_at, recipient, subject, body, link) VALUES(?1, ?2, ?3, ?4, ?5)")
      .bind(1, now_())
      .bind(2, u->email)
      .bind(3, std::string_view("Verify your email for CityGame"))
      .bind(4, "Hello,\n\nFollow this link to verify your email address:\n" + link +
                   "\n\nIf you didn't ask to verify this address, you can ignore this email.\n")
      .bind(5, link)
      .run();
  RecordEvent(bucket);
  tx.Commit();
  return Outcome<Nothing>::Ok({});
}

// Needs no session: the link token alone names the account and the address it was sent for.
Outcome<Nothing> AccountStore::VerifyEmail(const std::string& linkToken) {
  auto invalid = [] {
    return Outcome<Nothing>::Fail({InvalidData, "The verification link is invalid, used or expired."});
  };
  if (linkToken.empty() || linkToken.size() > 128) return invalid();
  std::string h = Crypto::HashToken(linkToken);
  std::string uid, email;
  double expires = 0;
  {
    auto st = db_.Prepare("SELECT uid, email, expires FROM verifications WHERE token_hash = ?1");
    st.bind(1, h);
    if (!st.step()) return invalid();
    uid = st.text(0);
    email = st.text(1);
    expires = st.real(2);
  }
  SqliteDb::Transaction tx(db_);
  // Deleted before the expiry and address checks, so a link works once and an expired one is
  // cleared when tried. That is why the expired branch commits before it returns.
  db_.Prepare("DELETE FROM verifications WHERE token_hash = ?1").bind(1, h).run();
  if (expires < now_()) {
    tx.Commit();
    return invalid();
  }
  // A link for an address the account no longer has does nothing.
  db_.Prepare("UPDATE accounts SET verified = 1 WHERE uid = ?1 AND email = ?2").bind(1, uid).bind(2, email).run();
  // Must be read straight after the UPDATE, as it reports on the latest statement. Zero means the
  // account is gone or its address differs from the link's.
  bool changed = db_.changes() > 0;
  tx.Commit();
  if (!changed) return invalid();
  return Outcome<Nothing>::Ok({});
}

Outcome<Nothing> AccountStore::Delete(const std::string& sessionToken) {
  auto u = Resolve(sessionToken);
  if (!u) return Outcome<Nothing>::Fail(NoSession());
  // Removing all sessions signs the account out everywhere. Id tokens have no rows to remove; they
  // stop working because VerifyIdToken looks the account up.
  SqliteDb::Transaction tx(db_);
  db_.Prepare("DELETE FROM sessions WHERE uid = ?1").bind(1, u->uid).run();
  db_.Prepare("DELETE FROM verifications WHERE uid = ?1").bind(1, u->uid).run();
  db_.Prepare("DELETE FROM accounts WHERE uid = ?1").bind(1, u->uid).run();
  tx.Commit();
  return Outcome<Nothing>::Ok({});
}

Outcome<std::string> AccountStore::IssueIdToken(const std::string& sessionToken) {
  auto u = Resolve(sessionToken);
  if (!u) return Outcome<std::string>::Fail(NoSession());
  // The payload is the uid, a dot and the expiry in whole seconds: a clock of 1000.7 with a
  // lifetime of 3600 gives "<uid>.4600".
  std::string payload = u->uid + "." + std::to_string(int64_t(now_() + config_.idTokenSeconds));
  // The "id:" prefix is signed but not sent, so VerifyIdToken must add the same prefix before
  // checking.
  std::string token = Crypto::Base64Url(payload.data(), payload.size()) + "." + Crypto::Sign(key_, "id:" + payload);
  return Outcome<std::string>::Ok(std::move(token));
}

std::optional<std::string> AccountStore::VerifyIdToken(const std::string& idToken) {
  if (idToken.size() > 512) return std::nullopt;
  size_t dot = idToken.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string payload;
  if (!Crypto::FromBase64Url(std::string_view(idToken).substr(0, dot), payload)) return std::nullopt;
  // The payload is taken apart only after its signature matches.
  if (!Crypto::CheckSignature(key_, "id:" + payload, std::string_view(idToken).substr(dot + 1))) return std::nullopt;
  // The expiry is digits only, so the last dot is the one before it.
  size_t sep = payload.rfind('.');
  if (sep == std::string::npos) return std::nullopt;
  std::string uid = payload.substr(0, sep);
  double exp = 0;
  // std::stoll throws on text that is not a number or does not fit; either counts as a failed
  // token.
  try {
    exp = double(std::stoll(payload.substr(sep + 1)));
  } catch (...) {
    return std::nullopt;
  }
  if (exp < now_()) return std::nullopt;
  // A signature stays valid after its account is deleted, so the account must still be found.
  if (!FindByUid(uid)) return std::nullopt;
  return uid;
}

std::optional<User> AccountStore::UserOfIdToken(const std::string& idToken) {
  auto uid = VerifyIdToken(idToken);
  return uid ? FindByUid(*uid) : std::nullopt;
}

std::vector<Mail> AccountStore::Outbox(size_t limit) {
  std::vector<Mail> out;
  auto st = db_.Prepare(
      "SELECT id, sent_at, recipient, subject, body, link FROM outbox ORDER BY id DESC LIMIT ?1");
  st.bind(1, int64_t(limit));
  while (st.step())
    out.push_back(Mail{st.integer(0), st.real(1), st.text(2), st.text(3), st.text(4), st.text(5)});
  // The query takes the newest mails first so that the limit drops the oldest; reversing restores
  // sending order. With ids 1 to 5 and a limit of 2, the result is 4, 5.
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace backend
