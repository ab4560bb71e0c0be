#pragma once
// Reading a command's arguments from the call's JSON object. Every failure is
// already the error text the page gets:
//   "invalid args `<key>` for command `<command>`: <reason>"
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kavelo {

class CommandArgs {
 public:
  // `args` is the call's argument object. Anything other than an object (the
  // call carried no argument object at all) is read as a raw payload: every
  // command that reads an argument then fails, commands without arguments run.
  CommandArgs(std::string_view command, const nlohmann::json& args);

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  // Any JSON value; null counts as a value, only an absent key fails.
  Result<nlohmann::json> any(std::string_view key) const;
  // An array of exactly four numbers, each read as a 32-bit float.
  Result<std::array<float, 4>> four_numbers(std::string_view key) const;

  // The wrapped error text for a reason found by a reader elsewhere (a record
  // reader given the value of `key`).
  Error error(std::string_view key, std::string_view reason) const;

  // The value at `key`, or null when the key is absent or the call carried a
  // raw payload.
  const nlohmann::json* find(std::string_view key) const;

 private:
  Result<const nlohmann::json*> required(std::string_view key) const;

  std::string command_;
  const nlohmann::json& args_;
  bool raw_payload_;
};

// The JSON reader's description of a value it did not expect, in the form
// "string \"abc\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "map", "sequence".
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace kavelo
