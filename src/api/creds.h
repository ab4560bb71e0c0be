#pragma once
// The one sign-in: OAuth tokens from the browser or an account API key, and
// its stored form in the credential store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kavelo::api {

struct OauthCreds {
  std::string access;
  std::string refresh;
  std::uint64_t expires_at = 0;  // Unix seconds at which the access token expires
  bool operator==(const OauthCreds&) const = default;
};

struct ApikeyCreds {
  std::string key;
  bool operator==(const ApikeyCreds&) const = default;
};

using Creds = std::variant<OauthCreds, ApikeyCreds>;

// Compact JSON with `kind` first, then the variant's fields in order.
std::string creds_to_stored(const Creds& creds);
// Members in any order, unknown ones ignored, every field of the variant
// required with its type; nothing when the text is not such an object.
std::optional<Creds> creds_from_stored(std::string_view text);

// The token endpoint's success reply.
struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

// Nothing unless the body is a JSON object with the three members, the
// lifetime a non-negative whole number.
std::optional<TokenResponse> parse_token_response(std::string_view body);

// now + seconds, held at the largest value instead of wrapping.
std::uint64_t saturating_add(std::uint64_t now, std::uint64_t seconds);
// expires_at - now as a signed difference, held at the 64-bit limits.
std::int64_t seconds_remaining(std::uint64_t expires_at, std::uint64_t now);

}  // namespace kavelo::api
