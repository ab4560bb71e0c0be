#pragma once
// Signing in through the browser (OAuth 2.0 authorization code with PKCE, the
// redirect coming back to the local link), with an account API key, and
// signing out.
#include <chrono>
#include <string>

#include "base/reply.h"

namespace kavelo {

struct AppState;

inline constexpr std::size_t PKCE_VERIFIER_BYTES = 48;  // 64 characters encoded
inline constexpr std::size_t OAUTH_STATE_BYTES = 18;    // 24 characters encoded
inline constexpr int SIGN_IN_WAIT_SECONDS = 600;
inline constexpr const char* OAUTH_SCOPE = "kavelo";
inline constexpr const char* SIGN_IN_TIMEOUT_TEXT = "Sign-in timed out. Try again.";
inline constexpr const char* SIGN_IN_FAILED_TEXT = "Sign-in failed";

// Answers null once signed in; the wait for the browser blocks the calling
// (blocking-pool) thread for at most SIGN_IN_WAIT_SECONDS.
Reply sign_in(AppState& state);
// The same with its own bound on the wait for the browser.
Reply sign_in(AppState& state, std::chrono::steady_clock::duration wait);
// Answers the account as the service gave it. The key is tried on its own
// call and kept only when the service accepts it.
Reply sign_in_with_key(AppState& state, const std::string& key);
// Revokes a browser sign-in's grant, forgets the sign-in; never fails.
Reply sign_out(AppState& state);

}  // namespace kavelo
