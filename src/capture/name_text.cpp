#include "capture/name_text.h"

#include "capture/unicode_case.h"
#include "base/utf8.h"

namespace kavelo {
namespace {

char32_t map_case(char32_t cp, bool upper) {
  if (cp < 0x80) {
    if (upper && cp >= 'a' && cp <= 'z') return cp - 32;
    if (!upper && cp >= 'A' && cp <= 'Z') return cp + 32;
    return cp;
  }
  return unicode_case(cp, upper);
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
