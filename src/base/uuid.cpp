#include "base/uuid.h"

#include <array>
#include <cstdint>
#include <random>

#include "base/random_bytes.h"

namespace kavelo {

std::string new_uuid() {
  std::array<std::uint8_t, 16> b{};
  if (!fill_random(b)) {
    std::random_device rd;
    for (auto& x : b) x = std::uint8_t(rd());
  }
  b[6] = std::uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = std::uint8_t((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0xF];
  }
  return s;
}

}  // namespace kavelo
