#pragma once
// Writing records as JSON text (see base/records.h).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace kavelo::records {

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

}  // namespace kavelo::records
