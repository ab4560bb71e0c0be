#pragma once
// Typed reading of parsed values, with the error texts every record reader
// gives (see base/records.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/record_node.h"
#include "base/result.h"

namespace kavelo::records {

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

}  // namespace kavelo::records
