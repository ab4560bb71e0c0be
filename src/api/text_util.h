#pragma once
// Small text helpers of the service commands: cutting UTF-8 text, and the
// encodings the sign-in uses.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavelo::api {

// The first `limit` characters (Unicode scalar values) of UTF-8 text; never
// cuts inside a multi-byte sequence. A shorter text comes back whole.
std::string_view first_chars(std::string_view text, std::size_t limit);

// Base64 with the URL-safe alphabet and no padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

}  // namespace kavelo::api
