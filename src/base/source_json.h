#pragma once
// The JSON of sources: one Source record, the list (bare array), the capture
// result, and sources.json's root object Store. All compact.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "base/reply.h"
#include "base/source.h"

namespace kavelo {

// The root object of sources.json: {"list":[...]}.
struct Store {
  std::vector<Source> list;
  bool operator==(const Store&) const = default;
};

// Object form or array form (exactly the record's number of fields); the
// non-optional fields are required, optional ones may be absent or null.
Status read_into(const records::Node& node, Rect& out);
Status read_into(const records::Node& node, Source& out);
// An object with a required "list", or an array whose one element is the list.
Status read_into(const records::Node& node, Store& out);

void write_value(records::JsonWriter& w, const Rect& rect);
void write_value(records::JsonWriter& w, const Source& source);
void write_value(records::JsonWriter& w, const Store& store);

std::string source_json(const Source& source);
// The list as a bare array, newest first: the sources-changed payload and
// command replies. Inside an enclosing object use write_value(w, list).
std::string sources_json(const std::vector<Source>& list);
// A command's reply holding the whole list.
Reply sources_reply(std::vector<Source> list);
// {"sources":[...],"note":...}: the capture_now reply and capture-done payload.
std::string capture_result_json(const std::vector<Source>& sources,
                                const std::optional<std::string>& note);
std::string capture_result_json(const CaptureResult& result);

// sources.json's text, and its reading.
std::string store_json(const std::vector<Source>& list);
Result<std::vector<Source>> sources_from_text(std::string_view text);

}  // namespace kavelo
