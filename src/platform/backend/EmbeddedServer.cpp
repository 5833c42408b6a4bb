/*
 * Runs the backend inside the process: accounts, JSON tree, files and remote configuration over
 * one SQLite database. The constructor opens the database, prepares tables and signing key, builds
 * the stores and only then sets ok_. Requests do their database work through Locked, which takes
 * the lock, refreshes the tree cache and turns exceptions into failed outcomes. Tree writes end in
 * WriteAllIn, which checks the whole batch before it stores anything. Submit feeds the worker
 * thread, and the loopback endpoint, started when first needed, answers through Serve under the
 * same lock.
 */
#include "platform/backend/EmbeddedServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/backend/AccessRules.h"
#include "platform/backend/Crypto.h"
#include "platform/backend/Utf8.h"
#include "platform/engine/Log.h"
#include "platform/engine/Texture2D.h"

namespace backend {

namespace {

// Guards the registry and the default slot. Open takes it and it is not recursive, so nobody may
// hold it while calling Open.
std::mutex gRegistryMu;
std::map<std::string, std::weak_ptr<EmbeddedServer>>& Registry() {
  // Weak entries let Open find a running server without keeping it alive.
  static std::map<std::string, std::weak_ptr<EmbeddedServer>> r;
  return r;
}
std::shared_ptr<EmbeddedServer>& DefaultSlot() {
  // A strong pointer: the default server lives until another takes its place or the process ends.
  static std::shared_ptr<EmbeddedServer> s;
  return s;
}

bool InMemory(const std::string& path) { return path.empty() || path == ":memory:"; }

Error Internal() { return Error{InternalError, "Internal backend error"}; }

Path Concat(const Path& a, const Path& b) {
  Path p = a;
  p.insert(p.end(), b.begin(), b.end());
  return p;
}

// The first two segments name the stored document and the rest leads into it: a/b/c/d gives c/d,
// and a/b gives an empty path, the document itself.
Path Rest(const Path& p) { return p.size() > 2 ? Path(p.begin() + 2, p.end()) : Path{}; }

// Equal paths count as prefixes too, so Update also refuses one path given twice.
bool IsPrefix(const Path& a, const Path& b) {
  if (a.size() > b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the percent sign: %41 becomes A, while a broken escape such as %4
    // or %zz stays as it is. The casts matter because isxdigit is undefined for negative values.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits "/path?a=1&b=2" into the path and its query parameters.
std::string SplitTarget(std::string_view target, std::map<std::string, std::string>& query) {
  size_t q = target.find('?');
  // Without a question mark q is npos, so the whole target is the path and the query stays empty.
  std::string path(target.substr(0, q));
  if (q == std::string_view::npos) return path;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    size_t eq = part.find('=');
    // A part without an equals sign is dropped and a later value replaces an earlier one:
    // a=1&b&a=2 leaves only a=2.
    if (eq != std::string_view::npos) query[PercentDecode(part.substr(0, eq))] = PercentDecode(part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return path;
}

// Broken bytes in a text are stored as U+FFFD rather than failing the write;
// the document then holds what the file holds.
std::string DumpMended(tree::Node& doc) {
  // dump throws when a string is not valid UTF-8. Parsing the mended text back keeps the cached
  // document equal to the stored text.
  try {
    return doc.dump();
  } catch (const tree::Node::type_error&) {
    std::string text = doc.dump(-1, ' ', false, tree::Node::error_handler_t::replace);
    doc = tree::Node::parse(text);
    return text;
  }
}

}  // namespace

std::shared_ptr<EmbeddedServer> EmbeddedServer::Open(Config config) {
  // An in-memory store has no file to share, so each call gets a server of its own.
  if (InMemory(config.databasePath)) return std::make_shared<EmbeddedServer>(std::move(config));
  std::lock_guard<std::mutex> lock(gRegistryMu);
  std::error_code ec;
  // Different spellings of one file must lead to the same server. weakly_canonical also accepts a
  // file that does not exist yet.
  std::string key = std::filesystem::weakly_canonical(config.databasePath, ec).string();
  if (ec) key = config.databasePath;
  auto& slot = Registry()[key];
  if (auto s = slot.lock()) return s;
  // Built while the registry is locked, so two threads that open the same file cannot both
  // construct a server for it.
  auto s = std::make_shared<EmbeddedServer>(std::move(config));
  slot = s;
  return s;
}

std::shared_ptr<EmbeddedServer> EmbeddedServer::ProcessDefault() {
  {
    std::lock_guard<std::mutex> lock(gRegistryMu);
    if (DefaultSlot()) return DefaultSlot();
  }
  // The lock is released for this call because Open takes the same mutex. Another thread may fill
  // the slot meanwhile, so it is tested again and the first server stays.
  auto s = Open(Config::Default());
  std::lock_guard<std::mutex> lock(gRegistryMu);
  if (!DefaultSlot()) DefaultSlot() = s;
  return DefaultSlot();
}

void EmbeddedServer::SetProcessDefault(std::shared_ptr<EmbeddedServer> server) {
  std::lock_guard<std::mutex> lock(gRegistryMu);
  DefaultSlot() = std::move(server);
}

// A failed step does not throw: it leaves failure_ set and ok_ false, and Locked then answers each
// request with Unavailable and that text.
EmbeddedServer::EmbeddedServer(Config config) : config_(std::move(config)) {
  if (!Crypto::Init()) {
    failure_ = "libsodium could not start";
    return;
  }
  bool memory = InMemory(config_.databasePath);
  std::string path = memory ? ":memory:" : config_.databasePath;
  if (!memory) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // Only a folder made here is narrowed to its owner; one that exists already keeps its
    // permissions.
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
      std::filesystem::create_directories(dir, ec);
      if (!ec) std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    // Password hashes live here: only this user may read a file the backend
    // creates. A file the operator made (or made read-only) keeps its mode.
    bool created = !std::filesystem::exists(path, ec);
    // With this mask in force the file is private from the moment it is created. The mask belongs
    // to the whole process, so the old one is put back right after the open, whether that worked
    // or not.
    mode_t old = ::umask(077);
    std::string why;
    bool opened = db_.Open(path, config_.busyTimeoutMs, why);
    ::umask(old);
    if (!opened) {
      failure_ = "cannot open the backend database: " + why;
      return;
    }
    if (created) ::chmod(path.c_str(), 0600);
  } else {
    std::string why;
    if (!db_.Open(path, config_.busyTimeoutMs, why)) {
      failure_ = "cannot open the backend database: " + why;
      return;
    }
  }
  try {
    // Write-ahead logging needs a file, so an in-memory store goes without it.
    if (!memory) db_.Run("PRAGMA journal_mode=WAL");
    db_.Run("PRAGMA synchronous=NORMAL");
    db_.Run("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB NOT NULL)");
    AccountStore::CreateSchema(db_);
    TreeStore::CreateSchema(db_);
    BlobStore::CreateSchema(db_);
    ConfigStore::CreateSchema(db_);
    auto fresh = Crypto::RandomBytes(32);
    // The new key is stored only when there is none, and the stored one is then read back.
    // Signatures thus stay valid after a restart, and two programs starting together end up with
    // the same key.
    db_.Prepare("INSERT OR IGNORE INTO meta(key, value) VALUES('signing_key', ?1)")
        .bindBlob(1, fresh.data(), fresh.size())
        .run();
    auto st = db_.Prepare("SELECT value FROM meta WHERE key = 'signing_key'");
    if (st.step()) key_ = st.blob(0);
    if (key_.size() < 16) throw SqlError("the signing key is damaged");
  } catch (const SqlError& e) {
    failure_ = std::string("cannot prepare the backend database: ") + e.what();
    return;
  }
  // The stores use db_ and come after their tables exist. The clock is passed as a function, so
  // the accounts follow a test clock that is moved later.
  accounts_ = std::make_unique<AccountStore>(db_, config_, [this] { return now(); }, key_);
  tree_ = std::make_unique<TreeStore>(db_);
  blobs_ = std::make_unique<BlobStore>(db_);
  remoteConfig_ = std::make_unique<ConfigStore>(db_);
  SeedRemoteConfig();
  ok_ = true;
  // Started last, so the thread finds the stores complete and ok_ set.
  if (config_.mode == Config::Mode::Worker) worker_ = std::thread([this, alive = alive_] { WorkerLoop(alive); });
}

EmbeddedServer::~EmbeddedServer() {
  {
    std::lock_guard<std::mutex> lock(jobsMu_);
    // Set under the mutex; otherwise the worker could test its condition, miss the change and
    // sleep through the notification.
    stopping_ = true;
  }
  jobsCv_.notify_all();
  if (worker_.joinable()) {
    // A finished request may have held the last reference: the worker cannot
    // wait for itself, and its loop ends without touching this server again.
    if (worker_.get_id() == std::this_thread::get_id()) {
      *alive_ = false;
      worker_.detach();
    } else {
      // This waits for the jobs already queued too, since the loop ends only once it is stopping
      // and the queue is empty.
      worker_.join();
    }
  }
  endpoint_.Stop();
}

double EmbeddedServer::now() const {
  if (config_.clock) return config_.clock();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void EmbeddedServer::SeedRemoteConfig() {
  std::string file = config_.remoteConfigSeedFile;
  // A database at data/backend.sqlite looks for data/remote_config.json. An in-memory store has no
  // folder, so it is seeded only from a file named in the configuration.
  if (file.empty() && !InMemory(config_.databasePath))
    file = (std::filesystem::path(config_.databasePath).parent_path() / "remote_config.json").string();
  if (file.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    // The default file is optional and may be missing without a word; a file that was asked for by
    // name is worth a warning.
    if (!config_.remoteConfigSeedFile.empty())
      engine::ProcessLog().Warning("Backend: remote configuration seed file not found: " + file);
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // Parsing with exceptions off gives a discarded value for broken text, which the next test
  // catches together with arrays and plain values.
  auto j = engine::Json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    engine::ProcessLog().Error("Backend: remote configuration seed file is not a JSON object: " + file);
    return;
  }
  try {
    // A string is stored as its bare text and other values as JSON: "hi" becomes hi, while 5 and
    // {"a":1} keep their written form.
    for (auto it = j.begin(); it != j.end(); ++it)
      remoteConfig_->SeedIfAbsent(it.key(), it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
  } catch (const SqlError& e) {
    // A failure here is only logged: the server still starts, with the values stored so far.
    engine::ProcessLog().Error(std::string("Backend: cannot seed the remote configuration: ") + e.what());
  }
}

void EmbeddedServer::Submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(jobsMu_);
    // A job that arrives once stopping has begun is dropped without being run.
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  jobsCv_.notify_one();
}

// Takes its own share of the alive flag, so the flag can still be read after the server itself has
// been destroyed by a job.
void EmbeddedServer::WorkerLoop(std::shared_ptr<std::atomic<bool>> alive) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(jobsMu_);
      jobsCv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without jobsMu_, so a job may submit another and callers do not wait behind a slow one.
    job();
    job = nullptr;  // may destroy this server
    if (!*alive) return;
  }
}

// Frame of a request: f runs with the lock held and a refreshed tree, and its exceptions come out
// as failed outcomes. The mutex is recursive, so the same thread may enter again from inside f.
template <class T, class F>
Outcome<T> EmbeddedServer::Locked(F&& f) {
  if (!ok_) return Outcome<T>::Fail({Unavailable, "The backend is not available: " + failure_});
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Whatever the request leaves open is closed when it ends, so the next one
  // reads the file as it is now (another program may have written to it).
  struct EndOfRequest {
    EmbeddedServer& s;
    ~EndOfRequest() {
      // Only the outermost of nested calls ends the database request. This object was made after
      // the lock and is destroyed before it, so EndRequest still runs under the mutex.
      if (--s.depth_ == 0) s.db_.EndRequest();
    }
  } end{*this};
  ++depth_;
  try {
    tree_->Revalidate();
    return f();
  } catch (const SqlBusy& e) {
    // A request that threw may have left cached documents that differ from the file, so the cache
    // is dropped and the next request reads again.
    tree_->DropCache();
    engine::ProcessLog().Error(std::string("Backend: the store file is busy: ") + e.what());
    return Outcome<T>::Fail({StoreBusy, "The store is busy: another program is using it. Try again."});
  } catch (const SqlError& e) {
    tree_->DropCache();
    // The details go to the log; the client gets only the general internal error.
    engine::ProcessLog().Error(std::string("Backend: storage failure: ") + e.what());
    return Outcome<T>::Fail(Internal());
  } catch (const std::exception& e) {
    tree_->DropCache();
    engine::ProcessLog().Error(std::string("Backend: request failed: ") + e.what());
    return Outcome<T>::Fail(Internal());
  }
}

std::optional<User> EmbeddedServer::Who(const std::string& token) { return accounts_->Resolve(token); }

// ---- accounts ----

Outcome<SignInGrant> EmbeddedServer::CreateUser(const std::string& email, const std::string& password) {
  return Locked<SignInGrant>([&] { return accounts_->Create(email, password); });
}
Outcome<SignInGrant> EmbeddedServer::SignIn(const std::string& email, const std::string& password) {
  return Locked<SignInGrant>([&] { return accounts_->SignIn(email, password); });
}
void EmbeddedServer::SignOut(const std::string& token) {
  // The outcome is dropped: a sign-out reports nothing to its caller, and a storage failure shows
  // only in the log.
  Locked<Nothing>([&] {
    accounts_->Revoke(token);
    return Outcome<Nothing>::Ok({});
  });
}
Outcome<User> EmbeddedServer::Reload(const std::string& token) {
  return Locked<User>([&] { return accounts_->Reload(token); });
}
Outcome<User> EmbeddedServer::SetDisplayName(const std::string& token, const std::string& name) {
  return Locked<User>([&] { return accounts_->SetDisplayName(token, name); });
}
Outcome<Nothing> EmbeddedServer::SendEmailVerification(const std::string& token) {
  return Locked<Nothing>([&] {
    // The mail carries a link into the endpoint, so the endpoint has to run first; if it cannot
    // start, no mail is made.
    auto base = EndpointBaseLocked();
    if (!base.ok()) return Outcome<Nothing>::Fail(*base.error);
    return accounts_->SendVerification(token, base.value + "/verify");
  });
}
Outcome<Nothing> EmbeddedServer::DeleteUser(const std::string& token) {
  return Locked<Nothing>([&] { return accounts_->Delete(token); });
}
Outcome<std::string> EmbeddedServer::IssueIdToken(const std::string& token) {
  return Locked<std::string>([&] { return accounts_->IssueIdToken(token); });
}
std::optional<std::string> EmbeddedServer::VerifyIdToken(const std::string& idToken) {
  auto r = Locked<std::string>([&] {
    auto uid = accounts_->VerifyIdToken(idToken);
    // This error only carries the refusal out of the lambda. The caller gets nullopt for it and
    // for a storage failure alike.
    if (!uid) return Outcome<std::string>::Fail(AccessRules::Denied());
    return Outcome<std::string>::Ok(*uid);
  });
  if (!r.ok()) return std::nullopt;
  return r.value;
}
std::optional<User> EmbeddedServer::UserOfIdToken(const std::string& idToken) {
  auto r = Locked<User>([&] {
    auto u = accounts_->UserOfIdToken(idToken);
    if (!u) return Outcome<User>::Fail(AccessRules::Denied());
    return Outcome<User>::Ok(*u);
  });
  if (!r.ok()) return std::nullopt;
  return r.value;
}

// ---- database ----

Outcome<Snapshot> EmbeddedServer::Get(const std::string& token, const Path& path) {
  return Locked<Snapshot>([&] {
    // The order matters: the path is checked first, then the reader's rights, and only then is the
    // document touched.
    if (auto e = CheckPath(path)) return Outcome<Snapshot>::Fail(*e);
    auto who = Who(token);
    if (auto e = AccessRules::CheckRead(who ? &*who : nullptr, path)) return Outcome<Snapshot>::Fail(*e);
    const auto& doc = tree_->Peek(path[0], path[1]);
    Path rel = Rest(path);
    // A missing document and a missing node inside one both leave n null, which gives a snapshot
    // without a value and not an error.
    const tree::Node* n = doc ? tree::Find(&*doc, rel) : nullptr;
    std::optional<tree::Node> copy;
    // Copied while the lock is held, because the snapshot outlives this request.
    if (n) copy = *n;
    return Outcome<Snapshot>::Ok(tree::MakeSnapshot(path.back(), std::move(copy)));
  });
}

Outcome<Nothing> EmbeddedServer::WriteAll(const std::optional<User>& who,
                                          std::vector<std::pair<Path, std::optional<tree::Node>>> writes) {
  // Opened before the refresh, so that the checks and the writes work on the same state of the
  // file. A refused batch returns without Commit.
  SqliteDb::Transaction tx(db_);
  tree_->Revalidate();  // another program may have written since the request began
  auto r = WriteAllIn(who, std::move(writes));
  if (r.ok()) tx.Commit();
  return r;
}

// Must run inside an open SQLite transaction and on a refreshed tree, as WriteAll and
// TransactionCommit arrange; committing is left to them.
Outcome<Nothing> EmbeddedServer::WriteAllIn(const std::optional<User>& who,
                                            std::vector<std::pair<Path, std::optional<tree::Node>>> writes) {
  // Every write is checked against the tree as it is now, before anything changes.
  std::map<std::pair<std::string, std::string>, std::optional<tree::Node>> docs;
  for (auto& [path, value] : writes) {
    if (path.size() < 2) return Outcome<Nothing>::Fail(AccessRules::Denied());
    auto key = std::make_pair(path[0], path[1]);
    // Each document is loaded once, however many writes fall into it, and the second loop then
    // applies them all to this one copy.
    if (!docs.count(key)) docs[key] = tree_->Load(path[0], path[1]);
    auto& doc = docs[key];
    // No write of the batch has been applied yet, so existence is judged by the state before the
    // batch.
    bool exists = doc && tree::Find(&*doc, Rest(path)) != nullptr;
    std::optional<std::string> owner;
    // The owner is looked up only where the path is an owned entry; elsewhere the rules are given
    // a null owner.
    if (AccessRules::IsOwnedEntry(path)) owner = tree_->Owner(path[0], path[1]);
    if (auto e = AccessRules::CheckWrite(who ? &*who : nullptr, path, value, exists, owner ? &*owner : nullptr))
      return Outcome<Nothing>::Fail(*e);
  }
  for (auto& [path, value] : writes) {
    // Removing an owned entry clears its owner, and the first write to an entry without one makes
    // the writer its owner. A later write keeps the owner there is.
    if (AccessRules::IsOwnedEntry(path)) {
      if (!value) tree_->ClearOwner(path[0], path[1]);
      else if (!tree_->Owner(path[0], path[1])) tree_->SetOwner(path[0], path[1], who->uid);
    }
    tree::Put(docs[{path[0], path[1]}], Rest(path), std::move(value));
  }
  std::vector<std::string> texts;
  for (auto& [key, doc] : docs) {
    texts.push_back(doc ? DumpMended(*doc) : std::string());
    // The limit holds for the whole document after the write, at four times a single write: 4 MiB
    // with the default of 1 MiB. Each document is tested before the first one is stored.
    if (texts.back().size() > 4 * config_.maxWriteBytes)
      return Outcome<Nothing>::Fail({TooLarge, "The stored node would grow too large"});
  }
  // Both loops walk the same map without changing its keys, so texts[i] belongs to the document at
  // hand.
  size_t i = 0;
  for (auto& [key, doc] : docs) tree_->Store(key.first, key.second, std::move(doc), texts[i++]);
  return Outcome<Nothing>::Ok({});
}

// A template because Set brings the engine's JSON type and SetRawJson the stored one; from
// Normalize on, both take the same way.
template <class J>
Outcome<Nothing> EmbeddedServer::SetValue(const std::string& token, const Path& path, const J& value) {
  return Locked<Nothing>([&] {
    if (auto e = CheckPath(path)) return Outcome<Nothing>::Fail(*e);
    auto norm = tree::Normalize(value, path.size());
    if (!norm.ok()) return Outcome<Nothing>::Fail(*norm.error);
    // Null leaves no value after Normalize; it skips the size test and goes on as a removal.
    if (norm.value && tree::ApproxBytes(*norm.value) > config_.maxWriteBytes)
      return Outcome<Nothing>::Fail({TooLarge, "The written value is too large"});
    std::vector<std::pair<Path, std::optional<tree::Node>>> w;
    w.emplace_back(path, std::move(norm.value));
    return WriteAll(Who(token), std::move(w));
  });
}

Outcome<Nothing> EmbeddedServer::Set(const std::string& token, const Path& path, const engine::Json& value) {
  return SetValue(token, path, value);
}

Outcome<Nothing> EmbeddedServer::SetRawJson(const std::string& token, const Path& path, const std::string& json) {
  // Tested before parsing, so an oversized text costs no parse and no lock. SetValue measures the
  // normalized value once more.
  if (json.size() > config_.maxWriteBytes)
    return Outcome<Nothing>::Fail({TooLarge, "The written value is too large"});
  // Parsed straight into the stored form's JSON type: the writes of whole assets go through here.
  auto j = tree::Node::parse(json, nullptr, false);
  // The text null is valid JSON and goes on to remove the node; only text that does not parse ends
  // here.
  if (j.is_discarded()) return Outcome<Nothing>::Fail({InvalidData, "Invalid data: the text is not JSON"});
  return SetValue(token, path, j);
}

Outcome<Nothing> EmbeddedServer::Update(const std::string& token, const Path& base,
                                        const std::vector<std::pair<Path, engine::Json>>& children) {
  if (children.size() > config_.maxUpdateChildren)
    return Outcome<Nothing>::Fail({TooLarge, "The update has more children than allowed (" +
                                                 std::to_string(config_.maxUpdateChildren) + ")"});
  return Locked<Nothing>([&] {
    std::vector<std::pair<Path, std::optional<tree::Node>>> w;
    size_t total = 0;
    for (auto& [rel, value] : children) {
      // An empty relative path would write the base node itself rather than a child of it.
      if (rel.empty()) return Outcome<Nothing>::Fail({InvalidPath, "Invalid path: an update child has no path"});
      Path full = Concat(base, rel);
      if (auto e = CheckPath(full)) return Outcome<Nothing>::Fail(*e);
      auto norm = tree::Normalize(value, full.size());
      if (!norm.ok()) return Outcome<Nothing>::Fail(*norm.error);
      // Sizes are added up over the children, so many small values meet the same limit as one
      // large value.
      if (norm.value) total += tree::ApproxBytes(*norm.value);
      w.emplace_back(std::move(full), std::move(norm.value));
    }
    if (total > config_.maxWriteBytes) return Outcome<Nothing>::Fail({TooLarge, "The written value is too large"});
    // Sorted, a path that lies inside another comes right after it (or after
    // another path inside it), so neighbours are enough.
    std::vector<const Path*> sorted;
    // These pointers lead into w, so w must not grow or be moved until the comparison below is
    // done.
    for (auto& c : w) sorted.push_back(&c.first);
    std::sort(sorted.begin(), sorted.end(), [](const Path* a, const Path* b) { return *a < *b; });
    // With a/b, a/b/c and a/d the first two overlap and the update is refused. a/b beside a/bc is
    // fine, since whole segments are compared.
    for (size_t i = 1; i < sorted.size(); ++i)
      if (IsPrefix(*sorted[i - 1], *sorted[i]))
        return Outcome<Nothing>::Fail({InvalidData, "Invalid data: update paths overlap"});
    return WriteAll(Who(token), std::move(w));
  });
}

Outcome<Nothing> EmbeddedServer::Remove(const std::string& token, const Path& path) {
  return Set(token, path, engine::Json());
}

// Hands out the node in its stored form, not as a snapshot, because the client sends it back as
// the expected value of TransactionCommit.
Outcome<EmbeddedServer::TxState> EmbeddedServer::TransactionRead(const std::string& token, const Path& path) {
  return Locked<TxState>([&] {
    if (auto e = CheckPath(path)) return Outcome<TxState>::Fail(*e);
    auto who = Who(token);
    if (auto e = AccessRules::CheckRead(who ? &*who : nullptr, path)) return Outcome<TxState>::Fail(*e);
    const auto& doc = tree_->Peek(path[0], path[1]);
    const tree::Node* n = doc ? tree::Find(&*doc, Rest(path)) : nullptr;
    TxState s;
    if (n) s.current = *n;
    return Outcome<TxState>::Ok(std::move(s));
  });
}

Outcome<EmbeddedServer::TxCommit> EmbeddedServer::TransactionCommit(const std::string& token, const Path& path,
                                                                    const std::optional<tree::Node>& expected,
                                                                    const engine::Json& value) {
  return Locked<TxCommit>([&] {
    if (auto e = CheckPath(path)) return Outcome<TxCommit>::Fail(*e);
    auto who = Who(token);
    // A commit needs the right to read as well as to write, since a mismatch gives the current
    // node back to the caller.
    if (auto e = AccessRules::CheckRead(who ? &*who : nullptr, path)) return Outcome<TxCommit>::Fail(*e);
    auto norm = tree::Normalize(value, path.size());
    if (!norm.ok()) return Outcome<TxCommit>::Fail(*norm.error);
    if (norm.value && tree::ApproxBytes(*norm.value) > config_.maxWriteBytes)
      return Outcome<TxCommit>::Fail({TooLarge, "The written value is too large"});
    // Compared and written inside one SQLite transaction, so another process cannot slip in between.
    SqliteDb::Transaction tx(db_);
    tree_->Revalidate();
    std::optional<tree::Node> current;
    {
      // Copied in a block of its own, so the reference from Peek is gone before WriteAllIn changes
      // the tree.
      const auto& doc = tree_->Peek(path[0], path[1]);
      if (const tree::Node* n = doc ? tree::Find(&*doc, Rest(path)) : nullptr) current = *n;
    }
    TxCommit r;
    // A difference is a normal outcome, not an error: committed stays false, nothing is written,
    // and the client runs its function again on the node returned here.
    if (tree::Canonical(current) != tree::Canonical(expected)) {
      r.current = std::move(current);
      return Outcome<TxCommit>::Ok(std::move(r));
    }
    std::vector<std::pair<Path, std::optional<tree::Node>>> w;
    // Copied rather than moved, because the same value is returned below as the committed one.
    w.emplace_back(path, norm.value);
    auto written = WriteAllIn(who, std::move(w));
    if (!written.ok()) return Outcome<TxCommit>::Fail(*written.error);
    tx.Commit();
    r.committed = true;
    r.current = std::move(norm.value);
    return Outcome<TxCommit>::Ok(std::move(r));
  });
}

// ---- storage ----

Outcome<std::string> EmbeddedServer::EndpointBaseLocked() {
  // Starts the endpoint when an address is first needed and leaves it running. The caller must
  // hold the lock, as both the endpoint and the database are used here.
  if (!endpoint_.running()) {
    auto serve = [this](const HttpEndpoint::Request& r) { return Serve(r); };
    std::string why;
    bool started = false;
    // A port set in the configuration is binding: if it is taken the call fails, with no other
    // port tried.
    if (config_.httpPort) {
      started = endpoint_.Start(config_.httpHost, config_.httpPort, config_.maxHttpConnections, serve, why);
    } else {
      // The port is kept in the store: links already in the outbox carry it.
      std::optional<int64_t> kept;
      {
        // The statement sits in its own block, so the query is finished before the insert further
        // down.
        auto st = db_.Prepare("SELECT value FROM meta WHERE key = 'http_port'");
        if (st.step()) kept = st.integer(0);
      }
      if (kept && *kept > 0 && *kept < 65536) {
        started = endpoint_.Start(config_.httpHost, uint16_t(*kept), config_.maxHttpConnections, serve, why);
        if (!started)
          engine::ProcessLog().Warning("Backend: the endpoint's port " + std::to_string(*kept) + " is taken (" + why +
                                       "); this run uses another, and links sent earlier open only with "
                                       "'citygame backend verify' until the port is free again");
      }
      if (!started) {
        // Port 0 lets the system choose a free port. It is stored only when none was kept: a kept
        // port that is taken today stays on record and is tried again by the next run.
        started = endpoint_.Start(config_.httpHost, 0, config_.maxHttpConnections, serve, why);
        if (started && !kept)
          db_.Prepare("INSERT OR IGNORE INTO meta(key, value) VALUES('http_port', ?1)")
              .bind(1, int64_t(endpoint_.port()))
              .run();
      }
    }
    if (!started) {
      engine::ProcessLog().Error("Backend: the loopback endpoint cannot start: " + why);
      return Outcome<std::string>::Fail({Unavailable, "The backend's download endpoint is not available"});
    }
  }
  // The port is asked from the endpoint, since it may have been chosen by the system.
  return Outcome<std::string>::Ok("http://" + endpoint_.host() + ":" + std::to_string(endpoint_.port()));
}

Outcome<std::string> EmbeddedServer::EndpointBase() {
  return Locked<std::string>([&] { return EndpointBaseLocked(); });
}

Outcome<std::string> EmbeddedServer::DownloadUrl(const std::string& objectName) {
  return Locked<std::string>([&] {
    if (!AccessRules::IsObjectName(objectName))
      return Outcome<std::string>::Fail({InvalidPath, "Invalid object name"});
    // Tested now, so the caller gets a clear error instead of an address that answers 404.
    if (!blobs_->Exists(objectName))
      return Outcome<std::string>::Fail({ObjectNotFound, "Object does not exist at location."});
    auto base = EndpointBaseLocked();
    if (!base.ok()) return base;
    // Cut to whole seconds: at 1000.7 with a span of 300 the address is good until 1300.
    std::string exp = std::to_string(int64_t(now() + config_.downloadUrlSeconds));
    // The signature covers name and end time together, so neither can be changed alone. Serve must
    // build exactly the same text. The account store is given the same key, and the o: in front
    // marks this text as an object address.
    std::string sig = Crypto::Sign(key_, "o:" + objectName + ":" + exp);
    return Outcome<std::string>::Ok(base.value + "/o/" + objectName + "?exp=" + exp + "&sig=" + sig);
  });
}

std::optional<Error> EmbeddedServer::CheckImage(const std::string& objectName, const std::vector<uint8_t>& bytes) const {
  // The cheap tests come first: the size, then the signature bytes, and only then a real decode.
  if (bytes.size() > config_.maxObjectBytes) return Error{TooLarge, "The file is larger than allowed"};
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  bool looksPng = bytes.size() > 8 && std::equal(kSig, kSig + 8, bytes.begin());
  engine::Texture2D probe;
  // A file without the PNG signature never reaches the decoder. The second limit is the square of
  // the side, 4194304 for the default 2048, multiplied in 64 bits so that a large side does not
  // overflow int.
  if (!looksPng ||
      !probe.LoadImage(bytes, config_.maxImageSide, int64_t(config_.maxImageSide) * int64_t(config_.maxImageSide)))
    return Error{InvalidData, "The file is not a PNG image within the allowed size"};
  return std::nullopt;
}

Outcome<Nothing> EmbeddedServer::PutObject(const std::string& token, const std::string& objectName,
                                           const std::vector<uint8_t>& bytes) {
  return Locked<Nothing>([&] {
    if (!AccessRules::IsObjectName(objectName)) return Outcome<Nothing>::Fail({InvalidPath, "Invalid object name"});
    auto who = Who(token);
    if (auto e = AccessRules::CheckStorageWrite(who ? &*who : nullptr, objectName)) return Outcome<Nothing>::Fail(*e);
    // The rule check above sees only the user and the name, so the store is asked here. Without
    // this test, Put would replace the seeded bytes and clear the flag. The costly image check
    // waits until the write is known to be allowed.
    if (blobs_->IsSeeded(objectName)) return Outcome<Nothing>::Fail(AccessRules::Denied());
    if (auto e = CheckImage(objectName, bytes)) return Outcome<Nothing>::Fail(*e);
    blobs_->Put(objectName, bytes, who->uid, false, now());
    return Outcome<Nothing>::Ok({});
  });
}

Outcome<std::map<std::string, std::string>> EmbeddedServer::RemoteConfigValues() {
  return Locked<std::map<std::string, std::string>>(
      [&] { return Outcome<std::map<std::string, std::string>>::Ok(remoteConfig_->All()); });
}

// ---- operator ----

Outcome<std::vector<Mail>> EmbeddedServer::Outbox(size_t limit) {
  return Locked<std::vector<Mail>>([&] { return Outcome<std::vector<Mail>>::Ok(accounts_->Outbox(limit)); });
}

Outcome<Nothing> EmbeddedServer::OpenVerificationLink(const std::string& link) {
  std::map<std::string, std::string> query;
  // Only the part from /verify on counts, so a link made under another host or port works as well.
  size_t p = link.find("/verify");
  if (p == std::string::npos) return Outcome<Nothing>::Fail({InvalidData, "Not a verification link"});
  SplitTarget(std::string_view(link).substr(p), query);
  return Locked<Nothing>([&] { return accounts_->VerifyEmail(query["oob"]); });
}

Outcome<Nothing> EmbeddedServer::SetRemoteConfig(const std::string& key, const std::string& value) {
  return Locked<Nothing>([&] {
    // The key may be 1 to 256 bytes long.
    if (key.empty() || key.size() > 256) return Outcome<Nothing>::Fail({InvalidData, "Invalid configuration key"});
    // Every game that fetches the value shows it: broken bytes are refused here, where the operator sees why.
    if (!IsUtf8(key) || !IsUtf8(value))
      return Outcome<Nothing>::Fail({InvalidData, "The configuration key and value must be UTF-8 text"});
    remoteConfig_->Set(key, value);
    return Outcome<Nothing>::Ok({});
  });
}

Outcome<Nothing> EmbeddedServer::SeedObject(const std::string& objectName, const std::vector<uint8_t>& bytes) {
  return Locked<Nothing>([&] {
    if (!AccessRules::IsObjectName(objectName)) return Outcome<Nothing>::Fail({InvalidPath, "Invalid object name"});
    // Other kinds of files may be seeded too; only a name ending in .png must hold an image. The
    // length test comes first because size() - 4 would wrap round for a shorter name.
    if (objectName.size() > 4 && objectName.compare(objectName.size() - 4, 4, ".png") == 0)
      if (auto e = CheckImage(objectName, bytes)) return Outcome<Nothing>::Fail(*e);
    // CheckImage has applied this limit to .png files already; here it covers the rest.
    if (bytes.size() > config_.maxObjectBytes) return Outcome<Nothing>::Fail({TooLarge, "The file is larger than allowed"});
    // The empty owner and the set flag mark the object as seeded, which PutObject refuses to
    // overwrite. Seeding the same name again replaces it.
    blobs_->Put(objectName, bytes, "", true, now());
    return Outcome<Nothing>::Ok({});
  });
}

Outcome<std::vector<std::pair<std::string, size_t>>> EmbeddedServer::ListObjects() {
  return Locked<std::vector<std::pair<std::string, size_t>>>(
      [&] { return Outcome<std::vector<std::pair<std::string, size_t>>>::Ok(blobs_->List()); });
}

// ---- the loopback endpoint ----

HttpEndpoint::Response EmbeddedServer::Serve(const HttpEndpoint::Request& req) {
  std::map<std::string, std::string> query;
  std::string path = SplitTarget(req.target, query);
  if (path == "/verify") {
    auto r = Locked<Nothing>([&] { return accounts_->VerifyEmail(query["oob"]); });
    if (r.ok()) return HttpEndpoint::Response::Text(200, "Your email address has been verified. You can now sign in.\n");
    return HttpEndpoint::Response::Text(400, "This verification link is invalid, used or expired.\n");
  }
  if (path.rfind("/o/", 0) == 0) {
    // The name is used undecoded, just as DownloadUrl wrote it; SplitTarget decodes only the
    // query.
    std::string name = path.substr(3);
    const std::string& exp = query["exp"];
    const std::string& sig = query["sig"];
    // stoll below must not throw: only digits pass, and 18 of them always fit into 64 bits, whose
    // largest value has 19.
    if (!AccessRules::IsObjectName(name) || exp.empty() || exp.size() > 18 ||
        exp.find_first_not_of("0123456789") != std::string::npos)
      return HttpEndpoint::Response::Text(400, "Bad request\n");
    // The signature is tested before the time, so the end time counts only when it is the one that
    // was signed. A changed exp no longer matches sig.
    if (!Crypto::CheckSignature(key_, "o:" + name + ":" + exp, sig) || double(std::stoll(exp)) < now())
      return HttpEndpoint::Response::Text(403, "This address is not valid or has expired\n");
    auto obj = Locked<StoredObject>([&] {
      auto o = blobs_->Get(name);
      if (!o) return Outcome<StoredObject>::Fail({ObjectNotFound, "not found"});
      return Outcome<StoredObject>::Ok(std::move(*o));
    });
    if (!obj.ok())
      return HttpEndpoint::Response::Text(obj.error->code == ObjectNotFound ? 404 : 500, "Not found\n");
    HttpEndpoint::Response r;
    // The same suffix rule as in SeedObject; other names are sent as plain bytes.
    bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    r.contentType = png ? "image/png" : "application/octet-stream";
    r.body = std::move(obj.value.bytes);
    return r;
  }
  return HttpEndpoint::Response::Text(404, "Not found\n");
}

}  // namespace backend
