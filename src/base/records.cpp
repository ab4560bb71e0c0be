#include "base/records.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

namespace kavelo::records {

const Node* Node::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

namespace {

// ---------------------------------------------------------------------------
// Parsing: nlohmann's SAX parser fed through an iterator that counts lines
// and columns, so each value knows where it ended.

struct Cursor {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  Position at() const { return {line, column}; }
};

class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, Cursor* cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    if (*p_ == '\n') {
      ++cursor_->line;
      cursor_->column = 0;
    } else {
      ++cursor_->column;
    }
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  Cursor* cursor_;
};

std::string with_position(std::string text, Position where) {
  if (where.line != 0) {
    text += " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
  }
  return text;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(const Cursor* cursor) : cursor_(cursor) {}

  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return scalar(Node{}); }
  bool boolean(bool v) {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = v;
    return scalar(std::move(n));
  }
  bool number_integer(number_integer_t v) {
    Node n;
    if (v >= 0) {
      n.kind = Node::Kind::Unsigned;
      n.unsigned_value = static_cast<std::uint64_t>(v);
    } else {
      n.kind = Node::Kind::Signed;
      n.signed_value = v;
    }
    return scalar(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsigned_value = v;
    return scalar(std::move(n));
  }
  bool number_float(number_float_t v, const string_t&) {
    if (!std::isfinite(v)) return fail("number out of range");
    Node n;
    n.kind = Node::Kind::Float;
    n.float_value = v;
    return scalar(std::move(n));
  }
  bool string(string_t& v) {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(v);
    return scalar(std::move(n));
  }
  bool binary(binary_t&) { return fail("unexpected binary value"); }

  bool start_object(std::size_t) { return open(Node::Kind::Object); }
  bool key(string_t& k) {
    stack_.back()->members.push_back(Member{std::move(k), cursor_->at(), Node{}});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = ex.what();
    if (auto cut = what.find("] "); cut != std::string_view::npos) what.remove_prefix(cut + 2);
    error_ = std::string(what);
    return false;
  }

  Node root;
  std::string error_;

 private:
  // Where the next value goes: the root, the newest member of the open
  // object, or a new element of the open array.
  Node* slot() {
    if (stack_.empty()) return &root;
    Node* top = stack_.back();
    if (top->kind == Node::Kind::Object) return &top->members.back().value;
    top->items.emplace_back();
    return &top->items.back();
  }
  bool scalar(Node n) {
    n.pos = cursor_->at();
    *slot() = std::move(n);
    return true;
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= MAX_DEPTH) return fail("recursion limit exceeded");
    Node* n = slot();
    n->kind = kind;
    stack_.push_back(n);
    return true;
  }
  bool close() {
    stack_.back()->pos = cursor_->at();
    stack_.pop_back();
    return true;
  }
  bool fail(std::string text) {
    error_ = with_position(std::move(text), cursor_->at());
    return false;
  }

  const Cursor* cursor_;
  std::vector<Node*> stack_;
};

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

Result<Node> convert(const nlohmann::json& v, std::size_t depth) {
  if (depth > MAX_DEPTH) return make_error("recursion limit exceeded");
  Node n;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
    case nlohmann::json::value_t::boolean:
      n.kind = Node::Kind::Bool;
      n.boolean = v.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      n.kind = Node::Kind::Unsigned;
      n.unsigned_value = v.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      const auto i = v.get<std::int64_t>();
      if (i >= 0) {
        n.kind = Node::Kind::Unsigned;
        n.unsigned_value = static_cast<std::uint64_t>(i);
      } else {
        n.kind = Node::Kind::Signed;
        n.signed_value = i;
      }
      break;
    }
    case nlohmann::json::value_t::number_float: {
      const double d = v.get<double>();
      if (!std::isfinite(d)) return make_error("number out of range");
      n.kind = Node::Kind::Float;
      n.float_value = d;
      break;
    }
    case nlohmann::json::value_t::string:
      n.kind = Node::Kind::String;
      n.text = v.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      n.kind = Node::Kind::Array;
      n.items.reserve(v.size());
      for (const auto& item : v) {
        auto child = convert(item, depth + 1);
        if (!child) return child.error();
        n.items.push_back(std::move(child).value());
      }
      break;
    case nlohmann::json::value_t::object:
      n.kind = Node::Kind::Object;
      n.members.reserve(v.size());
      for (const auto& [key, item] : v.items()) {
        auto child = convert(item, depth + 1);
        if (!child) return child.error();
        n.members.push_back(Member{key, {}, std::move(child).value()});
      }
      break;
    case nlohmann::json::value_t::binary:
      return make_error("unexpected binary value");
  }
  return n;
}

}  // namespace

Result<Node> parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return make_error("expected value at line 1 column 1");
  Cursor cursor;
  TreeBuilder builder(&cursor);
  const char* begin = text.data();
  const char* end = begin + text.size();
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(CountingIterator(begin, &cursor), CountingIterator(end, &cursor),
                                   &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  if (!ok) return make_error(builder.error_.empty() ? "invalid JSON" : builder.error_);
  return std::move(builder.root);
}

Result<Node> from_value(const nlohmann::json& value) { return convert(value, 0); }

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

// ---------------------------------------------------------------------------
// Writing

void JsonWriter::newline_indent(std::size_t level) {
  out_.push_back('\n');
  out_.append(level * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (style_ == Style::Indented) newline_indent(has_items_.size());
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_items_.push_back(false);
}

void JsonWriter::end_object() {
  const bool items = has_items_.back();
  has_items_.pop_back();
  if (items && style_ == Style::Indented) newline_indent(has_items_.size());
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_items_.push_back(false);
}

void JsonWriter::end_array() {
  const bool items = has_items_.back();
  has_items_.pop_back();
  if (items && style_ == Style::Indented) newline_indent(has_items_.size());
  out_.push_back(']');
}

void JsonWriter::key(std::string_view name) {
  before_value();
  out_ += quote(name);
  out_ += style_ == Style::Indented ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::unsigned_number(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::signed_number(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::f32(float value) {
  before_value();
  out_ += format_f32(value);
}

void JsonWriter::string(std::string_view value) {
  before_value();
  out_ += quote(value);
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Whole numbers of ordinary size read best in plain digits ("4096.0"
  // rather than "4.096e+03"); everything else in the shortest form.
  const bool whole = value == std::trunc(value) && std::fabs(value) < 1e16f;
  auto [end, ec] = whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return "null";
  std::string s(buf, end);
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

std::string quote(std::string_view text) {
  try {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "\"\"";
  }
}

std::string dump_free(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

void write_value(JsonWriter& w, const std::string& v) { w.string(v); }
void write_value(JsonWriter& w, bool v) { w.boolean(v); }
void write_value(JsonWriter& w, std::uint8_t v) { w.unsigned_number(v); }
void write_value(JsonWriter& w, std::uint32_t v) { w.unsigned_number(v); }
void write_value(JsonWriter& w, std::uint64_t v) { w.unsigned_number(v); }
void write_value(JsonWriter& w, std::int32_t v) { w.signed_number(v); }
void write_value(JsonWriter& w, std::int64_t v) { w.signed_number(v); }
void write_value(JsonWriter& w, float v) { w.f32(v); }

}  // namespace kavelo::records
