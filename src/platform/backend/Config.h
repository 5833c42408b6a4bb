#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace backend {

// How the embedded backend of one installation is set up.
struct Config {
  // The installation's SQLite file; ":memory:" for a throw-away store.
  std::string databasePath;

  // Worker: requests run on the backend's own thread. NextFrame: they run on
  // the asking client's thread at the start of its next frame, so a test or a
  // lockstep run sees the same frames every time.
  enum class Mode { Worker, NextFrame };
  Mode mode = Mode::Worker;

  // Lower Argon2id work for tests only; the default is the interactive level.
  bool fastPasswordHashing = false;

  // The loopback endpoint that serves download addresses and verification links.
  // 0: the port kept in the store, chosen once among the free ones, so links
  // in the outbox still open after a restart. When it is taken, a free port
  // serves this run (earlier links wait for it; the operator's verify verb
  // opens them anyway). The installation's default reads CITYGAME_BACKEND_PORT.
  std::string httpHost = "127.0.0.1";
  uint16_t httpPort = 0;
  size_t maxHttpConnections = 64;  // more wait until one closes

  // A JSON object of texts that seeds the remote configuration (keys already set stay).
  // Empty: "remote_config.json" beside the database file, when there is one.
  std::string remoteConfigSeedFile;

  double downloadUrlSeconds = 300;
  double idTokenSeconds = 3600;
  double verificationLinkSeconds = 3 * 24 * 3600;
  int signInAttempts = 10;  // failed sign-ins per address within the window
  double signInWindowSeconds = 900;
  int verificationMails = 5;  // per account within the window
  double verificationWindowSeconds = 3600;
  size_t maxObjectBytes = 1024 * 1024;
  int maxImageSide = 2048;
  size_t maxWriteBytes = 1024 * 1024;
  size_t maxUpdateChildren = 1000;  // paths in one multi-path update
  // How long a request waits for a store file that another program is
  // writing before it fails with StoreBusy.
  int busyTimeoutMs = 5000;

  // Seconds since the epoch; empty: the wall clock. Tests move it by hand.
  std::function<double()> clock;

  // The installation's default: the file named by the environment setting
  // CITYGAME_BACKEND_DB, else backend.sqlite in the per-user data folder.
  static Config Default();
  static std::string DefaultDatabasePath();
  // In memory, requests on the next frame, light hashing.
  static Config ForTests();
};

}  // namespace backend
