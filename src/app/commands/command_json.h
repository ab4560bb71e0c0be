#pragma once
// Compact text of a record built as an ordered JSON object (keys in the order
// they were put in). Window titles may hold invalid UTF-8: it is replaced.
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

namespace kavelo {

inline std::string ordered_json_text(const nlohmann::ordered_json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

}  // namespace kavelo
