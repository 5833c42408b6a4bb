/*
 * Keeps typed settings in a map loaded from a JSON file, answers reads from that map alone, and
 * writes it back when something changed. Reload fills the map and clears dirty_, setters and
 * deletions set dirty_, and Save does nothing unless it is set. On disk each key holds an object
 * with a type tag "t" and a value "v", such as {"t":"int","v":3}, so an int and a float stay
 * distinct after a reload.
 */
#include "platform/engine/Settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/engine/Json.h"
#include "platform/engine/Log.h"

namespace fs = std::filesystem;

namespace engine {

Settings::Settings(std::string path) : path_(std::move(path)) { Reload(); }

Settings::~Settings() {
  // The result is dropped here, so changes that cannot be written at this point are lost with only
  // a log line.
  if (dirty_) Save();
}

int Settings::GetInt(std::string_view key, int def) const {
  // The map's transparent comparator lets find take the string_view directly, without building a
  // std::string for each read.
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (auto* v = std::get_if<int>(&it->second)) return *v;
  return def;
}

float Settings::GetFloat(std::string_view key, float def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return def;
}

std::string Settings::GetString(std::string_view key, std::string_view def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(def);
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return std::string(def);
}

bool Settings::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Settings::SetInt(std::string_view key, int v) {
  // Assignment replaces the old type along with the old value, and dirty_ is set even when the
  // value is the same as before.
  values_[std::string(key)] = v;
  dirty_ = true;
}
void Settings::SetFloat(std::string_view key, float v) {
  values_[std::string(key)] = v;
  dirty_ = true;
}
void Settings::SetString(std::string_view key, std::string_view v) {
  values_[std::string(key)] = std::string(v);
  dirty_ = true;
}
void Settings::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  // A missing key leaves dirty_ alone, so deleting nothing causes no file write.
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
}
void Settings::DeleteAll() {
  values_.clear();
  dirty_ = true;
}

// Unsaved changes are dropped. Since dirty_ is false on each early return too, an unreadable file
// stays untouched on disk until something is set or deleted.
void Settings::Reload() {
  values_.clear();
  dirty_ = false;
  if (path_.empty()) return;
  std::error_code ec;
  if (!fs::exists(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  Json j;
  try {
    j = Json::parse(ss.str());
  } catch (const std::exception&) {
    LogWarning("Settings file '{0}' is unreadable; starting from defaults", path_);
    return;
  }
  if (!j.is_object()) {
    LogWarning("Settings file '{0}' is unreadable; starting from defaults", path_);
    return;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    const Json& e = it.value();
    std::string t = e.is_object() && e.contains("t") && e["t"].is_string() ? e["t"].get<std::string>() : "";
    const Json* v = e.is_object() && e.contains("v") ? &e["v"] : nullptr;
    // The range is checked before narrowing: an "int" entry of 3000000000 is skipped with a
    // warning instead of wrapping to a negative number.
    if (t == "int" && v && v->is_number_integer() && v->get<int64_t>() >= INT32_MIN && v->get<int64_t>() <= INT32_MAX)
      values_[it.key()] = int(v->get<int64_t>());
    else if (t == "float" && v && v->is_number())
      values_[it.key()] = v->get<float>();
    else if (t == "string" && v && v->is_string())
      values_[it.key()] = v->get<std::string>();
    else
      LogWarning("Settings file '{0}': entry '{1}' is unreadable and was skipped", path_, it.key());
  }
}

bool Settings::Save() {
  if (!dirty_) return true;
  if (path_.empty()) {
    dirty_ = false;
    return true;
  }
  Json j = Json::object();
  for (auto& [k, v] : values_) {
    if (auto* i = std::get_if<int>(&v))
      j[k] = {{"t", "int"}, {"v", *i}};
    else if (auto* f = std::get_if<float>(&v))
      j[k] = {{"t", "float"}, {"v", *f}};
    else
      j[k] = {{"t", "string"}, {"v", std::get<std::string>(v)}};
  }
  // A text that is not UTF-8 (a nick from outside) must not make saving throw; it is kept with U+FFFD.
  std::string text = j.dump(1, ' ', false, Json::error_handler_t::replace);
  std::error_code ec;
  fs::path p(path_);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // The temporary file sits beside the target so the rename stays within one file system, and the
  // process id keeps two processes from writing to the same one.
  std::string tmp = path_ + ".tmp" + std::to_string(::getpid());
  {
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
      LogError("Settings could not be written to '{0}'", path_);
      return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fflush(f) == 0) && ok;
    // The data must reach the disk before the rename, or a crash could leave an incomplete file
    // under the real name. Putting ok last makes each step run even after an earlier one failed.
    ok = (::fsync(fileno(f)) == 0) && ok;
    std::fclose(f);
    if (!ok) {
      std::remove(tmp.c_str());
      LogError("Settings could not be written to '{0}'", path_);
      return false;
    }
  }
  fs::rename(tmp, p, ec);
  if (ec) {
    std::remove(tmp.c_str());
    LogError("Settings could not replace '{0}': {1}", path_, ec.message());
    return false;
  }
  // Reached only after the rename succeeded; the failure paths leave dirty_ set, so a later Save
  // tries again.
  dirty_ = false;
  return true;
}

}  // namespace engine
