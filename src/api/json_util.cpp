#include "api/json_util.h"

#include <cmath>

namespace kavelo {

Json json_string(std::string_view text) { return Json(std::string(text)); }

Json clone_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, item] : value.items()) out[key] = clone_json(item);
      return out;
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& item : value) out.push_back(clone_json(item));
      return out;
    }
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>()) ? value : Json(nullptr);
    default:
      return value;
  }
}

std::optional<Json> content_text(const Json& value) {
  static const Json::json_pointer kPointer("/content/0/text");
  try {
    if (value.contains(kPointer)) return value.at(kPointer);
  } catch (const Json::exception&) {
    // A member on the way that is not an object or array: nothing there.
  }
  return std::nullopt;
}

std::size_t find_json_start(std::string_view text) {
  std::size_t at = text.find_first_of("{[");
  return at == std::string_view::npos ? 0 : at;
}

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Far deeper than any reply of the service. Copying or writing out a value
// nested without bound recurses once per level and would overflow the stack.
constexpr int kMaxNesting = 128;

// False when arrays and objects (outside strings) nest deeper than the limit.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxNesting) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  if (!nesting_within_limit(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kavelo
