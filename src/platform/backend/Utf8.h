#pragma once
// Texts from players and files are bytes: these tell well-formed UTF-8 from
// the rest and mend the rest, so nothing downstream throws on a broken byte.
#include <string>
#include <string_view>

namespace backend {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s);
// The text with every broken sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view s);

}  // namespace backend
