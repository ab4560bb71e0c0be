#pragma once
// Small JSON helpers shared by the service client, the link and the commands.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace kavelo {

using Json = nlohmann::json;

// A JSON string holding a copy of the text.
Json json_string(std::string_view text);

// A deep copy in which every non-finite floating-point number becomes null.
Json clone_json(const Json& value);

// The text of a tool result's first content item ("/content/0/text"), or
// nothing when that member is absent.
std::optional<Json> content_text(const Json& value);

// Byte index of the first '{' or '[' in the text, or 0 when there is none.
std::size_t find_json_start(std::string_view text);

// Compact JSON text; invalid UTF-8 inside strings is replaced, never thrown.
std::string dump_json(const Json& value);

// Parses a whole text as one JSON value; nothing when it is not JSON or
// nests arrays and objects more than 128 deep.
std::optional<Json> parse_json(std::string_view text);

}  // namespace kavelo
