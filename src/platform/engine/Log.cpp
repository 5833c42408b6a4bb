/*
 * Records log entries, echoes them through the process-wide sink and hands them to subscribers.
 * Write delivers at once on the main thread; from other threads it queues entries until
 * DeliverPending. Each Log guards its lists with its own mutex, while gSinkMu guards the sink's
 * settings and output.
 */
#include "platform/engine/Log.h"

#include <atomic>
#include <cstdio>

#include "platform/engine/Client.h"

namespace engine {

const char* LogLevelName(LogLevel l) {
  switch (l) {
    case LogLevel::Message: return "message";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Assert: return "assert";
    case LogLevel::Exception: return "exception";
  }
  return "message";
}

namespace {
std::mutex gSinkMu;
bool gEcho = true;
LogLevel gMinLevel = LogLevel::Message;
std::function<void(const std::string&)> gWriter;
}  // namespace

void LogSink::SetEcho(bool on) {
  std::lock_guard lk(gSinkMu);
  gEcho = on;
}
void LogSink::SetMinimumLevel(LogLevel lvl) {
  std::lock_guard lk(gSinkMu);
  gMinLevel = lvl;
}
void LogSink::SetWriter(std::function<void(const std::string&)> w) {
  std::lock_guard lk(gSinkMu);
  gWriter = std::move(w);
}
void LogSink::Emit(const std::string& prefix, const LogEntry& e) {
  // Held while the writer runs, so lines don't interleave; a writer that logs or calls LogSink
  // would deadlock.
  std::lock_guard lk(gSinkMu);
  // Compares enum values, so the order of LogLevel is the order of severity.
  if (!gEcho || int(e.level) < int(gMinLevel)) return;
  std::string line;
  if (!prefix.empty()) line += "[" + prefix + "] ";
  if (e.level != LogLevel::Message) {
    line += LogLevelName(e.level);
    line += ": ";
  }
  line += e.message;
  if (gWriter) {
    gWriter(line);
  } else {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
  }
}

// The constructing thread counts as the main one until SetMainThread is called.
Log::Log(std::string prefix) : prefix_(std::move(prefix)), mainThread_(std::this_thread::get_id()) {}
Log::~Log() = default;

void Log::SetMainThread(std::thread::id id) {
  std::lock_guard lk(mu_);
  mainThread_ = id;
}

void Log::Write(LogLevel level, std::string message, std::string stackTrace) {
  LogEntry e{level, std::move(message), std::move(stackTrace)};
  bool deliverNow;
  {
    std::lock_guard lk(mu_);
    history_.push_back(e);
    // Drops the oldest half in one go, so trimming is rare: at limit 20000, entry 20001 leaves
    // 10001.
    if (history_.size() > historyLimit_) history_.erase(history_.begin(), history_.begin() + historyLimit_ / 2);
    deliverNow = std::this_thread::get_id() == mainThread_;
    if (!deliverNow) {
      pending_.push_back(e);
      // Nothing delivers the process log, and its background writers must not grow it without end.
      if (pending_.size() > historyLimit_) pending_.erase(pending_.begin(), pending_.begin() + historyLimit_ / 2);
    }
  }
  LogSink::Emit(prefix_, e);
  // Invoked outside mu_, so a subscriber may itself write to this log.
  if (deliverNow) messageReceived_.Invoke(e.message, e.stackTrace, e.level);
}

void Log::DeliverPending() {
  std::vector<LogEntry> batch;
  {
    std::lock_guard lk(mu_);
    if (pending_.empty()) return;
    // Swapped out so subscribers run unlocked; entries queued meanwhile wait for the next call.
    batch.swap(pending_);
  }
  for (auto& e : batch) messageReceived_.Invoke(e.message, e.stackTrace, e.level);
}

std::vector<LogEntry> Log::History() const {
  std::lock_guard lk(mu_);
  return history_;
}

bool Log::Contains(std::string_view f) const { return CountContaining(f) > 0; }

size_t Log::CountContaining(std::string_view f) const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (auto& e : history_)
    if (e.message.find(f) != std::string::npos) ++n;
  return n;
}

void Log::ClearHistory() {
  std::lock_guard lk(mu_);
  history_.clear();
}

void Log::SetHistoryLimit(size_t n) {
  std::lock_guard lk(mu_);
  // A limit of 1 would halve to 0 and trim nothing. A lower limit takes effect at the next write.
  historyLimit_ = n < 2 ? 2 : n;
}

Log& ProcessLog() {
  // Built on first use, so the first calling thread becomes its main thread.
  static Log log("process");
  return log;
}

Log& CurrentLog() {
  if (Client* c = Client::currentOrNull()) return c->log();
  return ProcessLog();
}

}  // namespace engine
