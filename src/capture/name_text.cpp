#include "capture/name_text.h"

#include <cwctype>
#include <locale>
#include <optional>

#include "base/utf8.h"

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

char32_t map_case(char32_t cp, bool upper) {
  if (cp < 0x80) {
    if (upper && cp >= 'a' && cp <= 'z') return cp - 32;
    if (!upper && cp >= 'A' && cp <= 'Z') return cp + 32;
    return cp;
  }
  if constexpr (sizeof(wchar_t) < 4) {
    if (cp > 0xFFFF) return cp;
  }
  const auto* ct = unicode_ctype();
  if (!ct) return cp;
  const auto w = static_cast<wchar_t>(cp);
  return static_cast<char32_t>(upper ? ct->toupper(w) : ct->tolower(w));
}

}  // namespace

std::string_view path_file_name(std::string_view path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = utf8_char_at(text, i);
    if (d.length == 0) {
      out += text[i++];
      continue;
    }
    append_utf8(map_case(d.code_point, false), out);
    i += d.length;
  }
  return out;
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const auto d = utf8_char_at(text, 0);
  if (d.length == 0) return std::string(text);
  std::string out;
  append_utf8(map_case(d.code_point, true), out);
  out.append(text.substr(d.length));
  return out;
}

}  // namespace kavelo
