#include "base/record_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/record_writer.h"

namespace kavelo::records {

namespace {

std::string format_f64(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc{}) return "0.0";
  std::string s(buf, end);
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

template <class T>
Status read_unsigned(const Node& node, T& out, std::string_view what) {
  if (node.kind == Node::Kind::Unsigned) {
    if (node.unsigned_value > std::numeric_limits<T>::max()) return invalid_value(node, what);
    out = static_cast<T>(node.unsigned_value);
    return {};
  }
  if (node.kind == Node::Kind::Signed) return invalid_value(node, what);
  return invalid_type(node, what);
}

template <class T>
Status read_signed(const Node& node, T& out, std::string_view what) {
  if (node.kind == Node::Kind::Unsigned) {
    if (node.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return invalid_value(node, what);
    }
    out = static_cast<T>(node.unsigned_value);
    return {};
  }
  if (node.kind == Node::Kind::Signed) {
    if (node.signed_value < std::numeric_limits<T>::min()) return invalid_value(node, what);
    out = static_cast<T>(node.signed_value);
    return {};
  }
  return invalid_type(node, what);
}

}  // namespace

std::string describe(const Node& found) {
  switch (found.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return found.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Unsigned:
      return "integer `" + std::to_string(found.unsigned_value) + "`";
    case Node::Kind::Signed:
      return "integer `" + std::to_string(found.signed_value) + "`";
    case Node::Kind::Float:
      return "floating point `" + format_f64(found.float_value) + "`";
    case Node::Kind::String:
      return "string " + quote(found.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return "value";
}

Error invalid_type(const Node& found, std::string_view expected) {
  return make_error(with_position(
      "invalid type: " + describe(found) + ", expected " + std::string(expected), found.pos));
}

Error invalid_value(const Node& found, std::string_view expected) {
  return make_error(with_position(
      "invalid value: " + describe(found) + ", expected " + std::string(expected), found.pos));
}

Error invalid_length(std::size_t length, std::string_view expected, Position where) {
  return make_error(with_position(
      "invalid length " + std::to_string(length) + ", expected " + std::string(expected), where));
}

Error missing_field(std::string_view key, Position where) {
  return make_error(with_position("missing field `" + std::string(key) + "`", where));
}

Error duplicate_field(std::string_view key, Position where) {
  return make_error(with_position("duplicate field `" + std::string(key) + "`", where));
}

Error trailing_elements(const Node& array, std::size_t expected) {
  // From text the reader stops at the first element too many; a parsed value
  // is judged by its whole length.
  if (array.pos.line != 0 && array.items.size() > expected) {
    return make_error(with_position("trailing characters", array.items[expected].pos));
  }
  return invalid_length(array.items.size(), "fewer elements in array", {});
}

Status read_into(const Node& node, std::string& out) {
  if (node.kind != Node::Kind::String) return invalid_type(node, "a string");
  out = node.text;
  return {};
}

Status read_into(const Node& node, bool& out) {
  if (node.kind != Node::Kind::Bool) return invalid_type(node, "a boolean");
  out = node.boolean;
  return {};
}

Status read_into(const Node& node, std::uint8_t& out) {
  return read_unsigned(node, out, "an unsigned 8-bit integer");
}
Status read_into(const Node& node, std::uint32_t& out) {
  return read_unsigned(node, out, "an unsigned 32-bit integer");
}
Status read_into(const Node& node, std::uint64_t& out) {
  return read_unsigned(node, out, "an unsigned 64-bit integer");
}
Status read_into(const Node& node, std::int32_t& out) {
  return read_signed(node, out, "a signed 32-bit integer");
}
Status read_into(const Node& node, std::int64_t& out) {
  return read_signed(node, out, "a signed 64-bit integer");
}

Status read_into(const Node& node, float& out) {
  constexpr std::string_view what = "a 32-bit float";
  switch (node.kind) {
    case Node::Kind::Unsigned:
      out = static_cast<float>(node.unsigned_value);
      return {};
    case Node::Kind::Signed:
      out = static_cast<float>(node.signed_value);
      return {};
    case Node::Kind::Float: {
      const auto f = static_cast<float>(node.float_value);
      // Saving infinity would write null, which no reader takes back.
      if (!std::isfinite(f)) return invalid_value(node, what);
      out = f;
      return {};
    }
    default:
      return invalid_type(node, what);
  }
}

Status read_into(const Node& node, std::array<float, 4>& out) {
  constexpr std::string_view what = "an array of length 4";
  if (node.kind != Node::Kind::Array) return invalid_type(node, what);
  if (node.items.size() != 4) return invalid_length(node.items.size(), what, node.pos);
  std::array<float, 4> values{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (auto st = read_into(node.items[i], values[i]); !st) return st;
  }
  out = values;
  return {};
}

}  // namespace kavelo::records
