/*
 * Checks database keys and paths before use, reporting the first problem found, and turns paths
 * and e-mail addresses into text.
 */
#include "platform/backend/Path.h"

#include "platform/backend/Utf8.h"

namespace backend {

std::optional<std::string> KeyProblem(std::string_view key) {
  if (key.empty()) return "is empty";
  if (key.size() > kMaxSegmentBytes) return "is longer than " + std::to_string(kMaxSegmentBytes) + " bytes";
  // Unsigned, so UTF-8 bytes from 0x80 up are not taken for control characters.
  for (unsigned char c : key) {
    if (c == '/') return "contains '/'";
    if (c < 0x20 || c == 0x7f) return "contains a control character";
  }
  if (!IsUtf8(key)) return "is not UTF-8 text";
  return std::nullopt;
}

// An empty path passes; {"a", "b/c"} fails with "segment 2 contains '/'".
std::optional<Error> CheckPath(const Path& path) {
  if (path.size() > kMaxDepth)
    return Error{InvalidPath, "Invalid path: more than " + std::to_string(kMaxDepth) + " segments"};
  for (size_t i = 0; i < path.size(); ++i)
    if (auto why = KeyProblem(path[i]))
      return Error{InvalidPath, "Invalid path: segment " + std::to_string(i + 1) + " " + *why};
  return std::nullopt;
}

std::string PathText(const Path& path) {
  std::string s;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) s += '/';
    s += path[i];
  }
  return s;
}

// "a.b" gives "a,b"; letter case is kept as given.
std::string EmailKey(std::string_view email) {
  std::string k(email);
  for (char& c : k)
    if (c == '.') c = ',';
  return k;
}

}  // namespace backend
