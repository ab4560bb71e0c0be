#include "base/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace kavelo {
namespace {

using records::Node;
using records::Presence;

// A small record with one field of each presence rule.
struct Probe {
  std::string name;                  // required
  std::uint32_t count = 7;           // defaulted
  std::optional<std::string> note;   // optional
  std::uint8_t level = 1;            // defaulted
  float scale = 0.5f;                // defaulted
  bool operator==(const Probe&) const = default;
};

constexpr std::array<records::Field<Probe>, 5> PROBE_FIELDS{{
    records::field<&Probe::name>("name", Presence::Required),
    records::field<&Probe::count>("count", Presence::Defaulted),
    records::field<&Probe::note>("note", Presence::Optional),
    records::field<&Probe::level>("level", Presence::Defaulted),
    records::field<&Probe::scale>("scale", Presence::Defaulted),
}};

Result<Probe> probe_from_text(std::string_view text) {
  auto node = records::parse(text);
  if (!node) return node.error();
  return records::read_record(*node, PROBE_FIELDS, "a probe record");
}

Probe probe(std::string name, std::uint32_t count = 7, std::optional<std::string> note = {},
            std::uint8_t level = 1, float scale = 0.5f) {
  return Probe{std::move(name), count, std::move(note), level, scale};
}

struct ReadCase {
  const char* label;
  std::string text;
  std::optional<Probe> expected;  // none: an error whose text starts with `error`
  const char* error = "";
};

TEST(RecordReader, ReadsTextByTheRecordRules) {
  const ReadCase cases[] = {
      {"object", R"({"name":"a","count":3,"note":"n","level":2,"scale":1.25})",
       probe("a", 3, "n", 2, 1.25f)},
      {"blanks around", " \t\r\n{\"name\":\"a\"}\n\t ", probe("a")},
      {"missing fields keep defaults", R"({"name":"a"})", probe("a")},
      {"null optional", R"({"name":"a","note":null})", probe("a")},
      {"empty text is a value", R"({"name":"a","note":""})", probe("a", 7, "")},
      {"unknown keys skipped whatever they hold",
       R"({"x":[1,{"y":null}],"name":"a","x":true,"Count":99})", probe("a")},
      {"array form in order", R"(["a",3,"n",2,1.25])", probe("a", 3, "n", 2, 1.25f)},
      {"array form may stop before defaulted fields", R"(["a",3,null])", probe("a", 3)},
      {"integers read as floats", R"({"name":"a","scale":-3})", probe("a", 7, {}, 1, -3.0f)},
      {"u32 upper bound", R"({"name":"a","count":4294967295})", probe("a", 4294967295u)},
      {"fraction taken as nearest float", R"({"name":"a","scale":0.1})",
       probe("a", 7, {}, 1, 0.1f)},
      {"duplicate known key", R"({"name":"a","count":1,"count":2})", {},
       "duplicate field `count` at line 1 column"},
      {"missing required", R"({"count":1})", {}, "missing field `name` at line 1 column 11"},
      {"array too short for a required field", R"([])", {},
       "invalid length 0, expected a probe record"},
      {"array form needs optional fields", R"(["a",3])", {},
       "invalid length 2, expected a probe record"},
      {"array too long", R"(["a",3,null,2,1.0,true])", {}, "trailing characters at line 1"},
      {"other kind of value", R"("a")", {},
       "invalid type: string \"a\", expected a probe record"},
      {"fraction for an integer", R"({"name":"a","count":2048.0})", {},
       "invalid type: floating point `2048.0`, expected an unsigned 32-bit integer"},
      {"exponent for an integer", R"({"name":"a","count":1e3})", {},
       "invalid type: floating point `1000.0`, expected an unsigned 32-bit integer"},
      {"negative for unsigned", R"({"name":"a","count":-1})", {},
       "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
      {"above u32", R"({"name":"a","count":4294967296})", {},
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
      {"above u8", R"({"name":"a","level":300})", {},
       "invalid value: integer `300`, expected an unsigned 8-bit integer"},
      {"string for integer", R"({"name":"a","count":"9"})", {},
       "invalid type: string \"9\", expected an unsigned 32-bit integer"},
      {"boolean for text", R"({"name":true})", {},
       "invalid type: boolean `true`, expected a string"},
      {"null for required text", R"({"name":null})", {},
       "invalid type: null, expected a string"},
      {"map for text", R"({"name":{}})", {}, "invalid type: map, expected a string"},
      {"sequence for text", R"({"name":[]})", {}, "invalid type: sequence, expected a string"},
      {"float beyond 32 bits", R"({"name":"a","scale":1e39})", {},
       "invalid value: floating point `1e+39`, expected a 32-bit float"},
      {"null for float", R"({"name":"a","scale":null})", {},
       "invalid type: null, expected a 32-bit float"},
      {"number beyond doubles", R"({"name":"a","scale":1e999})", {}, "number overflow"},
      {"text after the value", R"({"name":"a"} x)", {}, "parse error at line 1"},
      {"second value", R"({"name":"a"}{})", {}, "parse error at line 1"},
      {"byte-order mark", "\xEF\xBB\xBF{\"name\":\"a\"}", {}, "expected value at line 1"},
      {"form feed is not a blank", "\f{\"name\":\"a\"}", {}, "parse error at line 1"},
      {"empty text", "", {}, "parse error at line 1"},
      {"comment", "{\"name\":\"a\"/*c*/}", {}, "parse error at line 1"},
      {"invalid UTF-8 in text", "{\"name\":\"\xff\"}", {}, "parse error at line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = probe_from_text(c.text);
    if (c.expected) {
      ASSERT_TRUE(got.ok()) << got.error_text();
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error_text().rfind(c.error, 0), 0u) << got.error_text();
    }
  }
}

TEST(RecordReader, ErrorsNameLineAndColumnOfTheOffendingValue) {
  auto got = probe_from_text("{\n  \"name\": \"a\",\n  \"count\": true\n}");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(),
            "invalid type: boolean `true`, expected an unsigned 32-bit integer at line 3 column 15");
}

TEST(RecordReader, ValuesReadWithoutPosition) {
  struct Case {
    const char* label;
    nlohmann::json value;
    const char* error;  // empty: reads
  };
  const Case cases[] = {
      {"object", {{"name", "a"}, {"count", 5}}, ""},
      {"signed integer type holding a positive value", {{"name", "a"}, {"count", int64_t{5}}}, ""},
      {"type error", {{"name", "a"}, {"count", "5"}},
       "invalid type: string \"5\", expected an unsigned 32-bit integer"},
      {"too long array", nlohmann::json::array({"a", 1, nullptr, 1, 1.0, 1}),
       "invalid length 6, expected fewer elements in array"},
      {"missing field", nlohmann::json::object(), "missing field `name`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto node = records::from_value(c.value);
    ASSERT_TRUE(node.ok());
    auto got = records::read_record(*node, PROBE_FIELDS, "a probe record");
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(got.ok()) << got.error_text();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error_text(), c.error);
    }
  }
}

TEST(RecordReader, ArgumentTypes) {
  auto node = [](const char* text) { return records::parse(text).value(); };
  EXPECT_EQ(records::read<std::int64_t>(node("-9223372036854775808")).value(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(records::read<std::int64_t>(node("9223372036854775808")).error_text(),
            "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer at "
            "line 1 column 19");
  EXPECT_EQ(records::read<std::int32_t>(node("-2147483649")).error_text().rfind(
                "invalid value: integer `-2147483649`", 0),
            0u);
  EXPECT_FALSE(records::read<std::optional<std::int64_t>>(node("null")).value().has_value());
  EXPECT_EQ(records::read<std::optional<std::string>>(node("\"x\"")).value(), "x");

  auto quad = records::read<std::array<float, 4>>(node("[0, 24.5, 1, 2]"));
  ASSERT_TRUE(quad.ok());
  EXPECT_EQ(*quad, (std::array<float, 4>{0, 24.5f, 1, 2}));
  using Quad = std::array<float, 4>;
  EXPECT_EQ(records::read<Quad>(node("[0.1, 0.1, 0.5]")).error_text(),
            "invalid length 3, expected an array of length 4 at line 1 column 15");
  EXPECT_EQ(records::read<Quad>(node("{}")).error_text().rfind(
                "invalid type: map, expected an array of length 4", 0),
            0u);
}

TEST(RecordReader, MapsKeepTheLaterOfTwoEqualKeys) {
  auto node = records::parse(R"({"a":"1","b":"2","a":"3"})");
  ASSERT_TRUE(node.ok());
  auto map = records::read<std::unordered_map<std::string, std::string>>(*node);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(*map, (std::unordered_map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
}

TEST(RecordReader, DeepNestingIsRefusedNotFatal) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto node = records::parse(deep);
  ASSERT_FALSE(node.ok());
  EXPECT_NE(node.error_text().find("recursion limit exceeded"), std::string::npos);

  nlohmann::json value = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) value = nlohmann::json::array({value});
  EXPECT_FALSE(records::from_value(value).ok());
  // Within the limit is fine.
  EXPECT_TRUE(records::parse(std::string(100, '[') + std::string(100, ']')).ok());
}

TEST(RecordWriter, RecordsInDeclaredOrderCompactAndIndented) {
  Probe p = probe("a\"b", 3, {}, 2, 1.0f);
  records::JsonWriter compact;
  records::write_record(compact, p, PROBE_FIELDS);
  EXPECT_EQ(compact.text(), R"({"name":"a\"b","count":3,"note":null,"level":2,"scale":1.0})");

  records::JsonWriter indented(records::JsonWriter::Style::Indented);
  indented.begin_object();
  indented.key("probe");
  records::write_record(indented, p, PROBE_FIELDS);
  indented.key("empty");
  indented.begin_object();
  indented.end_object();
  indented.key("list");
  indented.begin_array();
  indented.unsigned_number(1);
  indented.begin_array();
  indented.end_array();
  indented.end_array();
  indented.end_object();
  EXPECT_EQ(indented.text(),
            "{\n"
            "  \"probe\": {\n"
            "    \"name\": \"a\\\"b\",\n"
            "    \"count\": 3,\n"
            "    \"note\": null,\n"
            "    \"level\": 2,\n"
            "    \"scale\": 1.0\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    []\n"
            "  ]\n"
            "}");
}

TEST(RecordWriter, WrittenRecordsReadBack) {
  const Probe samples[] = {probe(""), probe("x\n\t\\\"\x01", 0, "", 0, -0.0f),
                           probe("ünï", 4294967295u, "n", 255, 3.4028235e38f),
                           probe("a", 1, {}, 1, 1e-45f)};
  for (const auto& p : samples) {
    records::JsonWriter w;
    records::write_record(w, p, PROBE_FIELDS);
    auto back = probe_from_text(w.text());
    ASSERT_TRUE(back.ok()) << w.text() << ": " << back.error_text();
    EXPECT_EQ(*back, p) << w.text();
  }
}

TEST(RecordWriter, FloatsInShortestRoundTripForm) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},     {12.0f, "12.0"},          {-0.0f, "-0.0"},
      {0.0f, "0.0"},     {16777216.0f, "16777216.0"}, {1.5f, "1.5"},
      {1e-7f, "1e-07"},  {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(records::format_f32(c.value), c.text);

  // Every finite float reads back to itself, across the whole range.
  std::mt19937 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    const std::string text = records::format_f32(f);
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), f) << text;
    auto node = records::parse(text);
    ASSERT_TRUE(node.ok()) << text;  // valid JSON
    ASSERT_EQ(records::read<float>(*node).value(), f) << text;
  }
}

TEST(RecordWriter, TextsEscapedAndInvalidUtf8Replaced) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x1f", 2), "\"\\u0000\\u001f\""},
      {"\x7f/é", "\"\x7f/é\""},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
      {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(records::quote(c.in), c.out);
}

TEST(RecordWriter, FreeObjectsHaveSortedKeys) {
  nlohmann::json v = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", "t\xff"}}}};
  EXPECT_EQ(records::dump_free(v), "{\"alpha\":{\"a\":\"t\xEF\xBF\xBD\",\"b\":true},\"zeta\":1}");
}

}  // namespace
}  // namespace kavelo
