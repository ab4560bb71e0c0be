#pragma once
// A stable 64-bit FNV-1a hash: names derived from it (the single-instance
// lock of a data folder) stay the same from one run and build to the next.
#include <cstdint>
#include <string_view>

namespace kavelo {

constexpr std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace kavelo
