#pragma once
// Decoding of request targets in the manner of URL-encoded forms.
#include <map>
#include <string>
#include <string_view>

namespace kavelo {

using QueryMap = std::map<std::string, std::string>;

// Splits at '&', skips empty pieces, splits each at its first '=', turns '+'
// into a space, decodes percent escapes and reads the bytes as UTF-8 with
// U+FFFD for every invalid sequence. A key given twice keeps its last value.
QueryMap decode_query(std::string_view query);

// Splits a request target at its first '?': the path, and the query when
// there is one.
struct SplitTarget {
  std::string_view path;
  std::string_view query;
  bool has_query = false;
};
SplitTarget split_target(std::string_view target);

}  // namespace kavelo
