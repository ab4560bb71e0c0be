#pragma once
// A parsed JSON value as the record readers see it, and the parser that
// keeps where each value ended in its text (see base/records.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kavelo::records {

// Where a value parsed from text ended (1-based); line 0 when the value did
// not come from text.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Member;

// One JSON value as the record readers see it: numbers keep whether they were
// written as integers, objects keep every member in text order (a key given
// twice appears twice), and values parsed from text know where they ended.
struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  // Unsigned: integers >= 0
  std::int64_t signed_value = 0;     // Signed: integers < 0
  double float_value = 0;            // Float: numbers with a fraction or exponent
  std::string text;                  // String
  std::vector<Node> items;           // Array
  std::vector<Member> members;       // Object
  Position pos;

  bool is_null() const { return kind == Kind::Null; }
  // The last member with this key (nullptr when none): for argument objects,
  // which come from parsed values and so hold each key once.
  const Node* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Position pos;
  Node value;
};

// Deeper nesting than this is refused, so that reading never exhausts the stack.
inline constexpr std::size_t MAX_DEPTH = 128;

// Parses text holding exactly one JSON value (no byte-order mark, only blanks
// around it, nothing after it).
Result<Node> parse(std::string_view text);

// Converts a parsed nlohmann value. Fails only for nesting beyond MAX_DEPTH or
// binary values.
Result<Node> from_value(const nlohmann::json& value);

// The text followed by " at line L column C" when `where` came from text.
std::string with_position(std::string text, Position where);

}  // namespace kavelo::records
