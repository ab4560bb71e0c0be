#pragma once
// Base64, the standard alphabet with padding (RFC 4648, section 4).
#include <cstdint>
#include <span>
#include <string>

namespace kavelo {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace kavelo
