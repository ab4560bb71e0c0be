/*
 * Converts the sign-in to and from the text kept in the credential store, reads the token
 * endpoint's success reply, and does the overflow-safe time arithmetic used for token expiry. What
 * creds_to_stored writes, creds_from_stored reads back. The reader rejects any entry with a
 * missing field or a field of the wrong type instead of filling in a default.
 */
#include "api/creds.h"

#include <limits>

#include "api/json_util.h"

namespace kavelo::api {

std::string creds_to_stored(const Creds& creds) {
  // Built by hand: a JSON object would sort the keys, and `kind` comes first.
  std::string out = "{\"kind\":";
  // The OAuth branch writes expires_at as a bare decimal number, so the reader finds it as an
  // unsigned JSON number. The token strings go through dump_json, so quotes and control characters
  // in them are escaped.
  if (const auto* o = std::get_if<OauthCreds>(&creds)) {
    out += "\"oauth\",\"access\":" + dump_json(Json(o->access)) + ",\"refresh\":" + dump_json(Json(o->refresh)) +
           ",\"expires_at\":" + std::to_string(o->expires_at);
  } else {
    out += "\"apikey\",\"key\":" + dump_json(Json(std::get<ApikeyCreds>(creds).key));
  }
  out += "}";
  return out;
}

std::optional<Creds> creds_from_stored(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto text_member = [&](const char* name) -> const std::string* {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
  };
  const std::string* kind = text_member("kind");
  if (!kind) return std::nullopt;
  if (*kind == "apikey") {
    const std::string* key = text_member("key");
    if (!key) return std::nullopt;
    return Creds{ApikeyCreds{*key}};
  }
  if (*kind == "oauth") {
    const std::string* access = text_member("access");
    const std::string* refresh = text_member("refresh");
    auto expires = j.find("expires_at");
    // A negative, fractional or quoted expires_at makes the whole entry unreadable rather than
    // being taken as zero.
    if (!access || !refresh || expires == j.end() || !expires->is_number_unsigned()) return std::nullopt;
    return Creds{OauthCreds{*access, *refresh, expires->get<std::uint64_t>()}};
  }
  return std::nullopt;
}

std::optional<TokenResponse> parse_token_response(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto access = j.find("access_token");
  auto refresh = j.find("refresh_token");
  auto expires = j.find("expires_in");
  if (access == j.end() || !access->is_string() || refresh == j.end() || !refresh->is_string() ||
      expires == j.end() || !expires->is_number_unsigned()) {
    return std::nullopt;
  }
  return TokenResponse{access->get<std::string>(), refresh->get<std::string>(), expires->get<std::uint64_t>()};
}

std::uint64_t saturating_add(std::uint64_t now, std::uint64_t seconds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Checks the room left before adding, so the sum never wraps. With now at max minus 10 and
  // seconds 20, the answer is max.
  return seconds > kMax - now ? kMax : now + seconds;
}

std::int64_t seconds_remaining(std::uint64_t expires_at, std::uint64_t now) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // For example, expires_at 100 and now 160 take the other branch and give -60. A gap wider than
  // int64 is clamped to the matching limit.
  if (expires_at >= now) {
    std::uint64_t d = expires_at - now;
    return d > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(d);
  }
  std::uint64_t d = now - expires_at;
  return d > kMax ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(d);
}

}  // namespace kavelo::api
