#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kavelo {
namespace {

TEST(Utf8, ReadsWellFormedCharactersOnly) {
  const struct {
    const char* name;
    std::string_view text;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"ASCII", "a", U'a', 1},
      {"two bytes", "\u00e9", 0xE9, 2},
      {"three bytes", "\u3000", 0x3000, 3},
      {"four bytes", "\U0001F600", 0x1F600, 4},
      {"overlong space", "\xC0\xA0", 0, 0},
      {"overlong three bytes", "\xE0\x80\xA0", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"cut short", "\xE3\x80", 0, 0},
      {"lone continuation", "\x80", 0, 0},
      {"bad continuation", "\xC3\x28", 0, 0},
  };
  for (const auto& c : cases) {
    const auto got = utf8_char_at(c.text, 0);
    EXPECT_EQ(got.length, c.length) << c.name;
    if (c.length) {
      EXPECT_EQ(got.code_point, c.code_point) << c.name;
      std::string back;
      append_utf8(got.code_point, back);
      EXPECT_EQ(back, c.text) << c.name;
    }
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u00a0\u2003\u3000plan\u202f\u205f\u0085", "plan"},
      {"  a \u3000 b  ", "a \u3000 b"},
      // Not white space: zero-width space, and bytes that are not UTF-8.
      {"\u200bplan\u200b", "\u200bplan\u200b"},
      {" \xC0\xA0plan ", "\xC0\xA0plan"},
      {" plan\xE3\x80", "plan\xE3\x80"},
      {"\xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Utf8, RepairReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"plain \u00e9", "plain \u00e9"},
      {"\xE2\x9C\x93", "\xE2\x9C\x93"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xff" "b", "a" + R + "b"},
      {"\xC0\xAF", R + R},                // overlong
      {"\xED\xA0\x80", R + R + R},        // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xE2\x9C", R},                    // cut short at the end
      {"cut \xE2\x82", "cut " + R},
      {"\xE2\x9Cx", R + "x"},
      {"\xF0\x9F\x98" "a", R + "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace kavelo
