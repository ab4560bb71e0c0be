#include "base/record_node.h"

#include <cmath>
#include <iterator>

namespace kavelo::records {

const Node* Node::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

std::string with_position(std::string text, Position where) {
  if (where.line != 0) {
    text += " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
  }
  return text;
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

}  // namespace kavelo::records
