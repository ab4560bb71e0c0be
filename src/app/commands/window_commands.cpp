#include "app/commands/window_commands.h"

#include <algorithm>
#include <mutex>

#include "app/state_files.h"
#include "app/windows.h"
#include "platform/url_opener.h"
#include "sources/settings_file.h"

namespace kavelo {

namespace {

constexpr std::string_view HTTPS = "https://";
constexpr std::string_view HTTP = "http://";
constexpr std::string_view LOOPBACK_HOST = "127.0.0.1";

// The authority: everything after the scheme up to the first "/", "?" or "#".
std::string_view authority_of(std::string_view rest) {
  return rest.substr(0, std::min(rest.size(), rest.find_first_of("/?#")));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_openable_url(std::string_view url) {
  if (url.starts_with(HTTPS)) return !authority_of(url.substr(HTTPS.size())).empty();
  if (!url.starts_with(HTTP)) return false;
  // Only the loopback address itself, written exactly: no user part, no other
  // spelling, no longer name that merely starts with it. Anything a browser
  // could read as a different host fails this comparison.
  std::string_view authority = authority_of(url.substr(HTTP.size()));
  if (!authority.starts_with(LOOPBACK_HOST)) return false;
  std::string_view port = authority.substr(LOOPBACK_HOST.size());
  if (port.empty()) return true;
  return port.front() == ':' && all_digits(port.substr(1));
}

Reply open_url(AppState& state, const std::string& url) {
  if (!is_openable_url(url)) return make_error(std::string(ONLY_WEB_LINKS_TEXT));
  auto* opener = state.platform.urls;
  if (opener == nullptr) return make_error("No browser is available to open the link.");
  Status opened = opener->open(url);
  if (!opened) return opened.error();
  return std::string("null");
}

Reply show_main_window(AppState& state) {
  reveal_main_window(state);
  return std::string("null");
}

Reply hide_minibar(AppState& state) {
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.miniBar = false;
    save_settings_locked(state);
  }
  set_minibar_visible(state, false);
  {
    std::lock_guard lock(state.settings_mutex);
    emit_settings_changed(state, clone_settings(state.settings));
  }
  return std::string("null");
}

}  // namespace kavelo
