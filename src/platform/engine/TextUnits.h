#pragma once
// Text lengths as the game counts them: in units of the engine's strings, where a
// character outside the basic plane takes two. Texts are UTF-8 bytes here; the net
// layer and the stores have already refused or mended broken sequences.
#include <cstddef>
#include <string_view>

namespace engine {

// Units of a UTF-8 text: one a character, two for one of four bytes.
int TextUnits(std::string_view utf8);
// Bytes of the longest start of the text within `limit` units, never splitting a character.
size_t TextUnitsPrefix(std::string_view utf8, int limit);

}  // namespace engine
