#pragma once
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

// One phone's local key-value settings, kept in a file replaced atomically.
// A key holds one type; reading it as another type gives the default.
class Settings {
 public:
  // An empty path keeps everything in memory.
  explicit Settings(std::string path = "");
  ~Settings();

  int GetInt(std::string_view key, int def = 0) const;
  float GetFloat(std::string_view key, float def = 0) const;
  std::string GetString(std::string_view key, std::string_view def = "") const;
  bool HasKey(std::string_view key) const;
  void SetInt(std::string_view key, int v);
  void SetFloat(std::string_view key, float v);
  void SetString(std::string_view key, std::string_view v);
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes the file now when something changed. The client also saves at the end of every frame.
  bool Save();
  // Reads the file again; a corrupt file gives defaults with a warning, and a bad entry is skipped.
  void Reload();
  const std::string& path() const { return path_; }
  bool dirty() const { return dirty_; }
  size_t size() const { return values_.size(); }

 private:
  using Value = std::variant<int, float, std::string>;
  std::string path_;
  std::map<std::string, Value, std::less<>> values_;
  bool dirty_ = false;
};

}  // namespace engine
