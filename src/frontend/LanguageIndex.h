#pragma once
// The interface language: the plain setting "LanguageIndex", 1 (the default)
// for Russian, anything else English; read each time a text is shown.
#include <string>

namespace frontend {

inline const char* const kLanguageIndexKey = "LanguageIndex";

int LanguageIndex();
bool RussianChosen();
// The Russian or the English text, as the setting says now.
const std::string& Localized(const std::string& ru, const std::string& en);

}  // namespace frontend
