/*
 * Stores one token and its account as JSON in a single file, so that a later run can pick the
 * sign-in up. Save writes a temporary file and renames it over the real one, Load checks the
 * pieces it needs before giving anything back, and Clear deletes the file. With an empty path_ all
 * three do nothing, and Save still reports success.
 */
#include "platform/backend/KeptSignIn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/Json.h"
#include "platform/engine/Log.h"

namespace backend {

KeptSignIn::KeptSignIn(std::string dataDir) {
  if (!dataDir.empty()) path_ = (std::filesystem::path(dataDir) / "backend_session.json").string();
}

std::optional<KeptSignIn::Kept> KeptSignIn::Load() const {
  if (path_.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mode & 077) ::chmod(path_.c_str(), 0600);  // someone loosened it; the token is a secret
  std::ifstream in(path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions off, bad text gives a discarded value; an unreadable file reads as empty text
  // and ends the same way.
  auto j = engine::Json::parse(ss.str(), nullptr, false);
  auto damaged = [&] {
    engine::LogWarning("The kept sign-in file is damaged and is ignored.");
    return std::nullopt;
  };
  if (j.is_discarded() || !j.is_object()) return damaged();
  auto token = j.find("token");
  auto user = j.find("user");
  if (token == j.end() || !token->is_string() || user == j.end() || !user->is_object()) return damaged();
  Kept k;
  k.token = token->get<std::string>();
  auto str = [&](const char* key) {
    auto it = user->find(key);
    return it != user->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  k.user.uid = str("uid");
  k.user.email = str("email");
  if (auto it = user->find("displayName"); it != user->end() && it->is_string())
    k.user.displayName = it->get<std::string>();
  if (auto it = user->find("emailVerified"); it != user->end() && it->is_boolean())
    k.user.emailVerified = it->get<bool>();
  // Token and uid are required; a missing email reads as "" and a missing name stays unset.
  if (k.token.empty() || k.user.uid.empty()) return damaged();
  return k;
}

bool KeptSignIn::Save(const Kept& kept) {
  if (path_.empty()) return true;
  engine::Json u = {{"uid", kept.user.uid}, {"email", kept.user.email}, {"emailVerified", kept.user.emailVerified}};
  u["displayName"] = kept.user.displayName ? engine::Json(*kept.user.displayName) : engine::Json(nullptr);
  // A broken byte in a name must not make the sign-in throw; it is kept as U+FFFD.
  std::string text = engine::Json{{"token", kept.token}, {"user", u}}.dump(-1, ' ', false, engine::Json::error_handler_t::replace);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  std::string tmp = path_ + ".tmp";
  // The mode applies only on creation, so a leftover temporary file is narrowed by the fchmod
  // below.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    engine::LogError("The kept sign-in cannot be written.");
    return false;
  }
  ::fchmod(fd, 0600);
  size_t off = 0;
  bool ok = true;
  // One write may take only part: 200 of 300 bytes leaves off at 200, and the loop sends the rest.
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      ok = false;
      break;
    }
    off += size_t(n);
  }
  // Flushed before the rename, so that the final name is given only to data already written out.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // A failure up to here leaves the earlier file as it was.
  if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    engine::LogError("The kept sign-in cannot be written.");
    return false;
  }
  return true;
}

void KeptSignIn::Clear() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace backend
