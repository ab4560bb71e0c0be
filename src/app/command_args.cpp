#include "app/command_args.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kavelo {

namespace {

using json = nlohmann::json;

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::string float_text(double d) {
  // The reader prints a whole float without a fraction ("1e300", "5").
  return fmt::format("{}", d);
}

}  // namespace

std::string describe_unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case json::value_t::null:
      return "null";
    case json::value_t::object:
      return "map";
    case json::value_t::array:
      return "sequence";
    default:
      return "value";
  }
}

CommandArgs::CommandArgs(std::string_view command, const json& args)
    : command_(command), args_(args), raw_payload_(!args.is_object()) {}

Error CommandArgs::error(std::string_view key, std::string_view reason) const {
  return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

const json* CommandArgs::find(std::string_view key) const {
  if (raw_payload_) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Result<const json*> CommandArgs::required(std::string_view key) const {
  if (raw_payload_) {
    return error(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  command_, key));
  }
  const json* v = find(key);
  if (!v) return error(key, fmt::format("command {} missing required key {}", command_, key));
  return v;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return v.error();
  if (!(*v)->is_string()) return error(key, invalid_type(**v, "a string"));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (raw_payload_) return required(key).error();
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return error(key, invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<std::int64_t>> CommandArgs::optional_integer(std::string_view key) const {
  if (raw_payload_) return required(key).error();
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    return std::optional<std::int64_t>(v->get<std::int64_t>());
  }
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return error(key, fmt::format("invalid value: integer `{}`, expected i64", u));
    }
    return std::optional<std::int64_t>(static_cast<std::int64_t>(u));
  }
  return error(key, invalid_type(*v, "i64"));
}

Result<json> CommandArgs::any(std::string_view key) const {
  auto v = required(key);
  if (!v) return v.error();
  return **v;
}

Result<std::array<float, 4>> CommandArgs::four_numbers(std::string_view key) const {
  constexpr std::string_view expected = "an array of length 4";
  auto v = required(key);
  if (!v) return v.error();
  const json& a = **v;
  if (!a.is_array()) return error(key, invalid_type(a, expected));
  if (a.size() != 4) return error(key, fmt::format("invalid length {}, expected {}", a.size(), expected));
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!a[i].is_number()) return error(key, invalid_type(a[i], "f32"));
    out[i] = static_cast<float>(a[i].get<double>());
  }
  return out;
}

}  // namespace kavelo
