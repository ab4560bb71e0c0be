// The query decoding must take any bytes and give valid UTF-8 keys and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "hub/query.h"

namespace {

bool valid_utf8(std::string_view s) { return kavelo::to_valid_utf8(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto split = kavelo::split_target(text);
  for (const auto& [key, value] : kavelo::decode_query(split.query)) {
    if (!valid_utf8(key) || !valid_utf8(value)) std::abort();
  }
  // Repairing is idempotent: repaired text is valid and stays as it is.
  const std::string once = kavelo::to_valid_utf8(text);
  if (kavelo::to_valid_utf8(once) != once) std::abort();
  return 0;
}
