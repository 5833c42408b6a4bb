#pragma once
// Positional formatting for log and UI texts written as "{0} ... {1}".
#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

std::string ToText(float v);
std::string ToText(double v);
inline std::string ToText(const std::string& s) { return s; }
inline std::string ToText(std::string_view s) { return std::string(s); }
inline std::string ToText(const char* s) { return s ? s : ""; }
inline std::string ToText(bool b) { return b ? "True" : "False"; }
template <class T, class = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
std::string ToText(T v) {
  return std::to_string(v);
}

// "{0}" and "{1}" take the arguments by index; "{{" and "}}" are literal braces.
// A placeholder without an argument stays as written.
std::string FormatArgs(std::string_view fmt, const std::vector<std::string>& args);

template <class... A>
std::string Format(std::string_view fmt, const A&... a) {
  if constexpr (sizeof...(A) == 0) return std::string(fmt);
  else return FormatArgs(fmt, std::vector<std::string>{ToText(a)...});
}

}  // namespace engine
