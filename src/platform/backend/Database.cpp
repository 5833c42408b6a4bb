/*
 * Sends reads and writes of the JSON tree to the server through the session and returns each
 * result as a task. A DatabaseReference holds a path and a weak pointer to its session, and
 * forwards to that session's Database or fails when the session is gone. A transaction goes back
 * and forth: the server reads the node, the caller's function computes a new value from it, and
 * the server commits if the node is still the same or hands back the newer one for another round.
 */
#include "platform/backend/Database.h"

#include "platform/backend/Session.h"

namespace backend {

namespace {

// Serves the references whose session is gone: with nothing left to run a request, the task is
// already failed when the caller gets it.
template <class T>
Task<T> FailNow(Error e) {
  Promise<T> p;
  p.fail(std::move(e));
  return p.task();
}

Error NoBackend() { return Error{Unavailable, "The backend is not set up for this reference"}; }

// Shared by the request and the callback of each round, which keeps the function and the promise
// alive in between. The token is taken once, so every round runs under the same sign-in even if
// the user changes meanwhile.
struct TxRun {
  Path path;
  TxFunction fn;
  Promise<TxResult> promise;
  std::string token;
  int runs = 0;
};

void TxAttempt(Session& s, std::shared_ptr<TxRun> run, std::optional<tree::Node> current) {
  // Counted before the test, so the function runs at most 25 times and the 26th entry fails.
  if (++run->runs > Database::kMaxTransactionRuns)
    return run->promise.fail({TransactionRetries, "The transaction gave up: the node kept changing"});
  // The function sees the public form, with null for an absent node; current stays in the stored
  // form, which the server compares.
  engine::Json shown = current ? tree::ToPublic(*current) : engine::Json(nullptr);
  TxStep step;
  try {
    // This is the caller's code: an exception from it becomes a failed task instead of escaping
    // into the session's callback.
    step = run->fn(shown);
  } catch (...) {
    return run->promise.fail({InvalidData, "The transaction's function failed"});
  }
  if (!step.commit) return run->promise.resolve(TxResult{false, tree::MakeSnapshot(run->path.back(), current)});
  auto srv = s.serverPtr();
  // Weak, so that a waiting round does not keep a closed client alive.
  std::weak_ptr<Session> weak = s.weak_from_this();
  s.Run([srv, run, expected = std::move(current), value = std::move(step.value)] {
    return srv->TransactionCommit(run->token, run->path, expected, value);
  },
        [weak, run](Outcome<EmbeddedServer::TxCommit> r) {
          if (!r.ok()) return run->promise.fail(*r.error);
          if (r.value.committed)
            return run->promise.resolve(TxResult{true, tree::MakeSnapshot(run->path.back(), r.value.current)});
          // The refused commit has brought the newer node along, so the next round needs no read
          // of its own.
          if (auto s2 = weak.lock()) TxAttempt(*s2, run, std::move(r.value.current));
        });
}

}  // namespace

Database& Database::instance() { return Session::current().database(); }

DatabaseReference Database::root() { return DatabaseReference(session_.weak_from_this(), {}); }

Task<Snapshot> Database::get(Path path) {
  Promise<Snapshot> p;
  auto srv = session_.serverPtr();
  // The token is copied when the call is made, so a sign-in or sign-out before the request runs
  // does not change in whose name it is done. The writes below do the same.
  session_.Run([srv, t = session_.auth().sessionToken(), path = std::move(path)] { return srv->Get(t, path); },
               [p](Outcome<Snapshot> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

Task<void> Database::set(Path path, engine::Json value) {
  Promise<void> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = session_.auth().sessionToken(), path = std::move(path),
                value = std::move(value)] { return srv->Set(t, path, value); },
               [p](Outcome<Nothing> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

Task<void> Database::setRawJson(Path path, std::string json) {
  Promise<void> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = session_.auth().sessionToken(), path = std::move(path),
                json = std::move(json)] { return srv->SetRawJson(t, path, json); },
               [p](Outcome<Nothing> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

Task<void> Database::update(Path base, std::vector<std::pair<Path, engine::Json>> children) {
  Promise<void> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = session_.auth().sessionToken(), base = std::move(base),
                children = std::move(children)] { return srv->Update(t, base, children); },
               [p](Outcome<Nothing> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

Task<void> Database::remove(Path path) {
  Promise<void> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, t = session_.auth().sessionToken(), path = std::move(path)] { return srv->Remove(t, path); },
               [p](Outcome<Nothing> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

Task<TxResult> Database::transaction(Path path, TxFunction fn) {
  auto run = std::make_shared<TxRun>();
  run->path = std::move(path);
  run->fn = std::move(fn);
  run->token = session_.auth().sessionToken();
  // The root cannot be the target of a transaction and an empty function cannot be called; both
  // are refused before the server is asked.
  if (run->path.empty() || !run->fn) {
    Promise<TxResult> p;
    session_.Later([p]() mutable { p.fail({InvalidPath, "Invalid path: a transaction needs a node and a function"}); });
    return p.task();
  }
  auto srv = session_.serverPtr();
  std::weak_ptr<Session> weak = session_.weak_from_this();
  session_.Run([srv, run] { return srv->TransactionRead(run->token, run->path); },
               [weak, run](Outcome<EmbeddedServer::TxState> r) {
                 if (!r.ok()) return run->promise.fail(*r.error);
                 if (auto s = weak.lock()) TxAttempt(*s, run, std::move(r.value.current));
               });
  return run->promise.task();
}

// ---- references ----

DatabaseReference DatabaseReference::child(std::string segment) const {
  Path p = path_;
  p.push_back(std::move(segment));
  return DatabaseReference(session_, std::move(p));
}

DatabaseReference DatabaseReference::child(const Path& rel) const {
  Path p = path_;
  // A reference at a/b with the relative path c/d gives a/b/c/d; this reference itself stays
  // unchanged.
  p.insert(p.end(), rel.begin(), rel.end());
  return DatabaseReference(session_, std::move(p));
}

Task<Snapshot> DatabaseReference::get() const {
  // The locked pointer keeps the session alive while the request is handed over.
  auto s = session_.lock();
  return s ? s->database().get(path_) : FailNow<Snapshot>(NoBackend());
}
Task<void> DatabaseReference::set(engine::Json value) const {
  auto s = session_.lock();
  return s ? s->database().set(path_, std::move(value)) : FailNow<void>(NoBackend());
}
Task<void> DatabaseReference::setRawJson(std::string json) const {
  auto s = session_.lock();
  return s ? s->database().setRawJson(path_, std::move(json)) : FailNow<void>(NoBackend());
}
Task<void> DatabaseReference::update(std::vector<std::pair<Path, engine::Json>> children) const {
  auto s = session_.lock();
  return s ? s->database().update(path_, std::move(children)) : FailNow<void>(NoBackend());
}
Task<void> DatabaseReference::remove() const {
  auto s = session_.lock();
  return s ? s->database().remove(path_) : FailNow<void>(NoBackend());
}
Task<TxResult> DatabaseReference::transaction(TxFunction fn) const {
  auto s = session_.lock();
  return s ? s->database().transaction(path_, std::move(fn)) : FailNow<TxResult>(NoBackend());
}

}  // namespace backend
