#pragma once
// Small text helpers of the service commands: Unicode-aware trimming and
// cutting of UTF-8 text, and the encodings the sign-in uses.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavelo::api {

// The text without Unicode White_Space characters at either end. Invalid
// UTF-8 is never trimmed.
std::string_view trim_white_space(std::string_view text);

// The first `limit` characters (Unicode scalar values) of UTF-8 text; never
// cuts inside a multi-byte sequence. A shorter text comes back whole.
std::string_view first_chars(std::string_view text, std::size_t limit);

// Base64 with the URL-safe alphabet and no padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

}  // namespace kavelo::api
