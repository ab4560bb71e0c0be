#pragma once
// The strict JSON record layer: how the program's records (the settings and
// source files, command arguments, connector hellos, command replies and
// events) are read and written.
//
// Reading: the text holds one value with only blanks (space, tab, CR, LF)
// around it; a record is an object whose keys are matched whole and
// case-sensitively, unknown keys skipped and a known key given twice refused,
// or an array of its fields in declared order. Integer fields refuse
// fractions, negatives and values out of range. Errors read like
//   invalid type: string "9", expected an unsigned 32-bit integer
//   invalid value: integer `300`, expected an unsigned 8-bit integer
//   invalid length 3, expected a frame record
//   missing field `bottom` / duplicate field `aspect`
// followed by " at line L column C" when the value came from text.
//
// Writing: fields in declared order, absent optionals and non-finite floats
// as null, 32-bit floats in their shortest round-trip form, texts with
// invalid UTF-8 replaced rather than refused. Free objects (built as
// nlohmann::json) come out with their keys sorted.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// How an offending value is named in error texts: null, boolean `true`,
// integer `5`, floating point `2.5`, string "x", sequence, map.
std::string describe(const Node& found);

Error invalid_type(const Node& found, std::string_view expected);
Error invalid_value(const Node& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected, Position where);
Error missing_field(std::string_view key, Position where);
Error duplicate_field(std::string_view key, Position where);
// An array with more elements than a record or tuple takes.
Error trailing_elements(const Node& array, std::size_t expected);

// Typed readers. Each leaves `out` unchanged on failure.
Status read_into(const Node& node, std::string& out);
Status read_into(const Node& node, bool& out);
Status read_into(const Node& node, std::uint8_t& out);
Status read_into(const Node& node, std::uint32_t& out);
Status read_into(const Node& node, std::uint64_t& out);
Status read_into(const Node& node, std::int32_t& out);
Status read_into(const Node& node, std::int64_t& out);
// Any JSON number, taken as the nearest 32-bit float; a number beyond the
// 32-bit range is refused rather than read as infinity.
Status read_into(const Node& node, float& out);
// Exactly four numbers, each a 32-bit float.
Status read_into(const Node& node, std::array<float, 4>& out);

// Null reads as nothing.
template <class T>
Status read_into(const Node& node, std::optional<T>& out) {
  if (node.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto st = read_into(node, value); !st) return st;
  out = std::move(value);
  return {};
}

// A JSON object with any keys; a key given twice keeps the later value.
template <class T>
Status read_into(const Node& node, std::unordered_map<std::string, T>& out) {
  if (node.kind != Node::Kind::Object) return invalid_type(node, "a map");
  std::unordered_map<std::string, T> map;
  for (const auto& m : node.members) {
    T value{};
    if (auto st = read_into(m.value, value); !st) return st;
    map.insert_or_assign(m.key, std::move(value));
  }
  out = std::move(map);
  return {};
}

// A JSON array, element by element.
template <class T>
Status read_into(const Node& node, std::vector<T>& out) {
  if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence");
  std::vector<T> items;
  items.reserve(node.items.size());
  for (const auto& item : node.items) {
    T value{};
    if (auto st = read_into(item, value); !st) return st;
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return {};
}

// Reads a value of type T from a node, or says why not.
template <class T>
Result<T> read(const Node& node) {
  T value{};
  if (auto st = read_into(node, value); !st) return st.error();
  return value;
}

// ---------------------------------------------------------------------------
// Writing

// A streaming writer of one JSON text: compact (no whitespace between tokens)
// or indented (two spaces per level, one member per line, ": " after keys,
// "{}" and "[]" for empty containers, no trailing newline).
class JsonWriter {
 public:
  enum class Style : std::uint8_t { Compact, Indented };
  explicit JsonWriter(Style style = Style::Compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void unsigned_number(std::uint64_t value);
  void signed_number(std::int64_t value);
  void f32(float value);  // non-finite as null
  void string(std::string_view value);
  // A value that is already JSON text (compact).
  void raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(std::size_t level);

  Style style_;
  std::string out_;
  std::vector<bool> has_items_;  // one per open container
  bool after_key_ = false;
};

// The shortest decimal text that reads back to the same 32-bit float, with
// ".0" after a whole number ("12.0"); "null" when not finite.
std::string format_f32(float value);

// A JSON string literal with the escapes JSON requires; invalid UTF-8 is
// replaced by U+FFFD.
std::string quote(std::string_view text);

// Compact text of a free object (keys in ascending order); never throws.
std::string dump_free(const nlohmann::json& value);

void write_value(JsonWriter& w, const std::string& v);
void write_value(JsonWriter& w, bool v);
void write_value(JsonWriter& w, std::uint8_t v);
void write_value(JsonWriter& w, std::uint32_t v);
void write_value(JsonWriter& w, std::uint64_t v);
void write_value(JsonWriter& w, std::int32_t v);
void write_value(JsonWriter& w, std::int64_t v);
void write_value(JsonWriter& w, float v);

template <class T>
void write_value(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_value(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_value(w, item);
  w.end_array();
}

// Map entries in ascending key order, so that files do not churn.
template <class T>
void write_value(JsonWriter& w, const std::unordered_map<std::string, T>& map) {
  std::vector<const typename std::unordered_map<std::string, T>::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& e : map) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  w.begin_object();
  for (const auto* e : entries) {
    w.key(e->first);
    write_value(w, e->second);
  }
  w.end_object();
}

// ---------------------------------------------------------------------------
// Records described by a table of fields

enum class Presence : std::uint8_t {
  Defaulted,  // may be left out (also from the end of the array form): keeps its default
  Required,   // must be given
  Optional,   // may be left out of the object form (stays empty); the array form needs it
};

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  Status (*read)(const Node&, T&);
  void (*write)(JsonWriter&, const T&);
};

namespace detail {
template <class>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
  using record = C;
};
template <auto M>
using record_of = typename member_of<decltype(M)>::record;

template <auto M>
Status read_member(const Node& node, record_of<M>& record) {
  return read_into(node, record.*M);
}
template <auto M>
void write_member(JsonWriter& w, const record_of<M>& record) {
  write_value(w, record.*M);
}
}  // namespace detail

// One entry of a record's field table: its JSON key and the member it fills.
template <auto M>
constexpr Field<detail::record_of<M>> field(std::string_view key, Presence presence) {
  return {key, presence, &detail::read_member<M>, &detail::write_member<M>};
}

// Reads a record from its object or array form into `out` (which holds the
// defaults for Defaulted fields). On failure `out` may be partly filled; use
// read_record for an all-or-nothing read.
template <class T, std::size_t N>
Status read_fields(const Node& node, T& out, const std::array<Field<T>, N>& fields,
                   std::string_view what) {
  if (node.kind == Node::Kind::Object) {
    std::array<bool, N> seen{};
    for (const auto& m : node.members) {
      std::size_t i = 0;
      while (i < N && fields[i].key != m.key) ++i;
      if (i == N) continue;  // unknown keys are skipped whatever they hold
      if (seen[i]) return duplicate_field(m.key, m.pos);
      seen[i] = true;
      if (auto st = fields[i].read(m.value, out); !st) return st;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].presence == Presence::Required) {
        return missing_field(fields[i].key, node.pos);
      }
    }
    return {};
  }
  if (node.kind == Node::Kind::Array) {
    const std::size_t n = node.items.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= n) {
        if (fields[i].presence == Presence::Defaulted) break;
        return invalid_length(n, what, node.pos);
      }
      if (auto st = fields[i].read(node.items[i], out); !st) return st;
    }
    if (n > N) return trailing_elements(node, N);
    return {};
  }
  return invalid_type(node, what);
}

template <class T, std::size_t N>
Result<T> read_record(const Node& node, const std::array<Field<T>, N>& fields,
                      std::string_view what) {
  T out{};
  if (auto st = read_fields(node, out, fields, what); !st) return st.error();
  return out;
}

template <class T, std::size_t N>
void write_record(JsonWriter& w, const T& record, const std::array<Field<T>, N>& fields) {
  w.begin_object();
  for (const auto& f : fields) {
    w.key(f.key);
    f.write(w, record);
  }
  w.end_object();
}

}  // namespace kavelo::records
