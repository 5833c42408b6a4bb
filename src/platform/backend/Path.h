#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/Error.h"

namespace backend {

// A database path as a list of segments, never a string joined by hand. Each
// segment is checked before any request uses it: not empty, no "/", no
// control characters, at most kMaxSegmentBytes bytes; at most kMaxDepth
// segments. A path that breaks a rule is refused with an InvalidPath error.
using Path = std::vector<std::string>;

inline constexpr size_t kMaxSegmentBytes = 768;
inline constexpr size_t kMaxDepth = 32;

// Null when the key is usable as a segment (or a member name in a written value), else why not.
std::optional<std::string> KeyProblem(std::string_view key);
// Null when every segment is usable, else an InvalidPath error naming the segment's position (not its text).
std::optional<Error> CheckPath(const Path& path);

// The path joined with "/", for logs and the operator's tools only.
std::string PathText(const Path& path);

// Key of the "emails" index: the address with every "." replaced by ",".
std::string EmailKey(std::string_view email);

}  // namespace backend
