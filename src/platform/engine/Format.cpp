#include "platform/engine/Format.h"

#include <cmath>

namespace engine {

template <class F>
static std::string FloatText(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string ToText(float v) { return FloatText(v); }
std::string ToText(double v) { return FloatText(v); }

std::string FormatArgs(std::string_view fmt, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '{' && i + 1 < fmt.size() && fmt[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '}' && i + 1 < fmt.size() && fmt[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    if (c == '{') {
      size_t j = i + 1;
      size_t idx = 0;
      bool digits = false;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') {
        idx = idx * 10 + size_t(fmt[j] - '0');
        digits = true;
        ++j;
      }
      if (digits && j < fmt.size() && fmt[j] == '}' && idx < args.size()) {
        out += args[idx];
        i = j;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace engine
