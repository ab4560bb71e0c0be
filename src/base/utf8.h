#pragma once
// UTF-8 reading and writing, and Unicode white space, for the texts the
// program trims and compares (window titles, keys, prompts, shortcuts).
#include <cstddef>
#include <string>
#include <string_view>

namespace kavelo {

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: no well-formed sequence starts here
};

// The character whose encoding starts at byte `i` (< text.size()). Overlong
// forms, surrogates and values past U+10FFFF are not well formed.
Utf8Char utf8_char_at(std::string_view text, std::size_t i);

// Appends the encoding of `code_point` (a Unicode scalar value).
void append_utf8(char32_t code_point, std::string& out);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one for
// each maximal ill-formed subpart (a cut-short sequence counts once). Every
// text read from outside that must be UTF-8 (service replies, link bodies and
// queries, folder names) is repaired by this one function.
std::string to_valid_utf8(std::string_view bytes);

// Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// The text without white space at either end. Bytes that are not well-formed
// UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view text);

}  // namespace kavelo
