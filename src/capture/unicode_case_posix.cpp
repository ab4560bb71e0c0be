#include "capture/unicode_case.h"

#include <locale>
#include <optional>

namespace kavelo {
namespace {

// A UTF-8 aware character-type facet, independent of the process locale.
const std::ctype<wchar_t>* unicode_ctype() {
  static const std::optional<std::locale> loc = []() -> std::optional<std::locale> {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      try {
        return std::locale(name);
      } catch (...) {
      }
    }
    return std::nullopt;
  }();
  if (!loc) return nullptr;
  return &std::use_facet<std::ctype<wchar_t>>(*loc);
}

}  // namespace

char32_t unicode_case(char32_t cp, bool upper) {
  if constexpr (sizeof(wchar_t) < 4) {
    if (cp > 0xFFFF) return cp;
  }
  const auto* ct = unicode_ctype();
  if (!ct) return cp;
  const auto w = static_cast<wchar_t>(cp);
  return static_cast<char32_t>(upper ? ct->toupper(w) : ct->tolower(w));
}

}  // namespace kavelo
