#pragma once
#include <optional>
#include <string>

#include "platform/backend/User.h"

namespace backend {

// The kept sign-in of one phone: its session token and the account as last
// seen, in a file of the client's private folder that only its user can read.
// Without a folder it is kept in memory only (the sign-in ends with the run).
class KeptSignIn {
 public:
  struct Kept {
    std::string token;
    User user;
  };

  explicit KeptSignIn(std::string dataDir);
  std::optional<Kept> Load() const;
  bool Save(const Kept& kept);
  void Clear();
  // "" without a private folder.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace backend
