#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend/Task.h"

namespace backend {

class Session;

// Stored files by object name (a checked key, never a file path). Anyone
// reads; a user writes only "graffities_<own id>.png", a PNG within the cap.
class Storage {
 public:
  explicit Storage(Session& session) : session_(session) {}
  static Storage& instance();

  // A short-lived address the HTTP client fetches; never log it.
  Task<std::string> downloadUrl(std::string objectName);
  Task<void> putBytes(std::string objectName, std::vector<uint8_t> bytes);

 private:
  Session& session_;
};

}  // namespace backend
