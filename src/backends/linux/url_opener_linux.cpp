#include "backends/linux/url_opener_linux.h"

#include <gio/gio.h>

namespace kavelo::linux_backend {

Status LinuxUrlOpener::open(const std::string& url) {
  // Only web addresses: other schemes would start arbitrary handlers.
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  std::string s;
  if (scheme) {
    gchar* lower = g_ascii_strdown(scheme, -1);
    s = lower;
    g_free(lower);
    g_free(scheme);
  }
  if (s != "https" && s != "http") return make_error("Only web addresses can be opened.");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no browser";
    if (error) g_error_free(error);
    return make_error("Couldn't open the browser: " + text);
  }
  return {};
}

}  // namespace kavelo::linux_backend
