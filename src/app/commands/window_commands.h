#pragma once
// Commands that reach outside the page: web links in the user's browser, and
// the two windows.
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "base/reply.h"

namespace kavelo {

inline constexpr std::string_view ONLY_WEB_LINKS_TEXT = "Only web links can be opened.";

// An https address with a host, or an http address whose host is exactly
// 127.0.0.1 (optionally with a port). The scheme is matched case-sensitively.
bool is_openable_url(std::string_view url);

// Hands an accepted address to the URL opener; answers null, the opener's
// error text, or ONLY_WEB_LINKS_TEXT.
Reply open_url(AppState& state, const std::string& url);

Reply show_main_window(AppState& state);

// Turns the capture bar off in the settings (saved), hides it, and announces
// the settings.
Reply hide_minibar(AppState& state);

}  // namespace kavelo
