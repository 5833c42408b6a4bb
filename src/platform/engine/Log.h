#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/Format.h"

namespace engine {

enum class LogLevel { Message, Warning, Error, Assert, Exception };
const char* LogLevelName(LogLevel);

struct LogEntry {
  LogLevel level;
  std::string message;
  std::string stackTrace;
};

// One client's log. Write is safe from any thread; subscribers of messageReceived
// run on the main thread only: entries written elsewhere wait for the next
// DeliverPending() of the client's frame.
class Log {
 public:
  explicit Log(std::string prefix = "");
  ~Log();

  void Write(LogLevel level, std::string message, std::string stackTrace = "");
  void Message(std::string m) { Write(LogLevel::Message, std::move(m)); }
  void Warning(std::string m) { Write(LogLevel::Warning, std::move(m)); }
  void Error(std::string m) { Write(LogLevel::Error, std::move(m)); }

  // The thread whose writes are delivered at once.
  void SetMainThread(std::thread::id id);
  void DeliverPending();

  // (message, stack trace, level), main thread only.
  [[nodiscard]] Subscription OnMessage(std::function<void(const std::string&, const std::string&, LogLevel)> fn) {
    return messageReceived_.Subscribe(std::move(fn));
  }

  // Everything written, kept for tests and for printing; bounded.
  std::vector<LogEntry> History() const;
  bool Contains(std::string_view fragment) const;
  size_t CountContaining(std::string_view fragment) const;
  void ClearHistory();
  void SetHistoryLimit(size_t n);

  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  mutable std::mutex mu_;
  std::thread::id mainThread_;
  std::vector<LogEntry> pending_;
  std::vector<LogEntry> history_;
  size_t historyLimit_ = 20000;
  Event<const std::string&, const std::string&, LogLevel> messageReceived_;
};

// Where every client's log is echoed: stderr by default, or a capture in tests.
class LogSink {
 public:
  static void SetEcho(bool on);
  static void SetMinimumLevel(LogLevel lvl);
  static void SetWriter(std::function<void(const std::string& line)> writer);  // empty: stderr
  static void Emit(const std::string& prefix, const LogEntry& e);
};

// The log of the client whose frame runs on this thread, else the process log.
Log& CurrentLog();
Log& ProcessLog();

template <class... A>
void LogMessage(std::string_view fmt, const A&... a) {
  CurrentLog().Write(LogLevel::Message, Format(fmt, a...));
}
template <class... A>
void LogWarning(std::string_view fmt, const A&... a) {
  CurrentLog().Write(LogLevel::Warning, Format(fmt, a...));
}
template <class... A>
void LogError(std::string_view fmt, const A&... a) {
  CurrentLog().Write(LogLevel::Error, Format(fmt, a...));
}

}  // namespace engine
