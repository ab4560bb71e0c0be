/*
 * Parses a connector's hello body into a Hello, either from an object keyed by field name or from
 * a six-element array in field order. A parse callback records top-level keys to reject
 * duplicates, and each field then goes through a typed reader chosen by its index in kFields. That
 * table's order and read_field's switch must stay in step.
 */
#include "hub/hello.h"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

namespace kavelo {
namespace {

using json = nlohmann::json;

constexpr std::array<std::string_view, 6> kFields = {"app", "pid", "version", "hostVersion", "document", "view"};

bool read_string(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// JSON null clears the field; any other value that is not a string makes the hello invalid.
bool read_optional_string(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Only non-negative integers pass; a negative or fractional pid, or one above 4294967295, makes
// the hello invalid.
bool read_pid(const json& v, std::uint32_t& out) {
  if (!v.is_number_unsigned()) return false;
  const auto n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool read_field(Hello& h, std::size_t index, const json& v) {
  switch (index) {
    case 0: return read_string(v, h.app);
    case 1: return read_pid(v, h.pid);
    case 2: return read_optional_string(v, h.version);
    case 3: return read_optional_string(v, h.hostVersion);
    case 4: return read_optional_string(v, h.document);
    default: return read_optional_string(v, h.view);
  }
}

std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i] == key) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Hello> read_hello(std::string_view body) {
  // nlohmann keeps the last of two equal keys silently; watch the top-level
  // object's keys while parsing to refuse a known key given twice.
  std::array<bool, kFields.size()> seen_key{};
  bool duplicate = false;
  json doc;
  try {
    doc = json::parse(
        body.begin(), body.end(),
        [&](int depth, json::parse_event_t event, json& parsed) {
          // Depth 1 limits the check to the top-level object's own keys, so repeated keys inside
          // nested values are allowed.
          if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            if (auto i = field_index(parsed.get_ref<const std::string&>())) {
              if (seen_key[*i]) duplicate = true;
              seen_key[*i] = true;
            }
          }
          return true;
        },
        /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (duplicate) return std::nullopt;

  Hello h;
  if (doc.is_array()) {
    // The array form needs exactly six elements and reads every one, so an absent optional field
    // must be written as null there.
    if (doc.size() != kFields.size()) return std::nullopt;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (!read_field(h, i, doc[i])) return std::nullopt;
    }
    return h;
  }
  if (!doc.is_object()) return std::nullopt;
  std::array<bool, kFields.size()> have{};
  for (const auto& [key, value] : doc.items()) {
    const auto i = field_index(key);
    if (!i) continue;
    if (!read_field(h, *i, value)) return std::nullopt;
    have[*i] = true;
  }
  // Only app and pid are required in the object form; optional keys that are missing stay empty.
  if (!have[0] || !have[1]) return std::nullopt;
  return h;
}

}  // namespace kavelo
