#pragma once
// A roomserver child process on a free loopback port, for the process test and
// the load bench. Header-only so the bench needs no test library.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class RoomServerProcess {
 public:
  RoomServerProcess() = default;
  RoomServerProcess(const RoomServerProcess&) = delete;
  RoomServerProcess& operator=(const RoomServerProcess&) = delete;

  // Starts `path verb... --port 0 --quiet extra...` and reads the port it took; 0 on failure.
  int Start(const std::string& path, const std::vector<std::string>& extra = {},
            const std::vector<std::string>& verb = {}) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    std::vector<std::string> args = {path};
    args.insert(args.end(), verb.begin(), verb.end());
    args.insert(args.end(), {"--port", "0", "--quiet"});
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    int rc = posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = 0;
      return 0;
    }
    // Ready once it prints where it listens; never wait more than 5 s.
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[256];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
      }
    }
    close(fds[0]);
    size_t colon = out.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(out.c_str() + colon + 1);
  }
  pid_t pid() const { return pid_; }
  bool Alive() const { return pid_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  ~RoomServerProcess() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace testsupport
