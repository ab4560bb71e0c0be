#pragma once
// The body of a connector's hello, read strictly: known keys matched whole and
// case-sensitively, unknown keys skipped, a known key given twice, a missing
// required field or a value of another type makes the body invalid. The same
// record may come as an array of its six fields in declared order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavelo {

struct Hello {
  std::string app;
  std::uint32_t pid = 0;
  std::optional<std::string> version;
  std::optional<std::string> hostVersion;
  std::optional<std::string> document;
  std::optional<std::string> view;
};

std::optional<Hello> read_hello(std::string_view body);

}  // namespace kavelo
