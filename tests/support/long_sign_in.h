#pragma once
// A sign-in as long as real ones get. An identity provider's access token is
// a JSON Web Token: with the usual claims, the user's groups and roles and
// an RS256 signature it runs to about 1,500-2,500 bytes; an encrypted
// refresh token to about 1,000-1,700. Stored, such a sign-in takes about
// 4,100 bytes, beyond the 2,560 that one Windows Credential Manager secret
// may hold.
#include <cstddef>
#include <string>

#include "api/creds.h"

namespace kavelo::testing {

// Base64url text of `size` characters, different for each seed.
inline std::string token_text(std::size_t size, unsigned seed) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    out.push_back(ALPHABET[(x >> 24) % 64]);
  }
  return out;
}

inline api::OauthCreds long_oauth_sign_in() {
  return api::OauthCreds{token_text(40, 1) + "." + token_text(2000, 2) + "." + token_text(342, 3),
                         token_text(1700, 4), 1'800'000'000};
}

}  // namespace kavelo::testing
