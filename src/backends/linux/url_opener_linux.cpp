#include "backends/linux/url_opener_linux.h"

#include <gio/gio.h>

#include <utility>

namespace kavelo::linux_backend {

LinuxUrlOpener::LinuxUrlOpener(std::vector<std::string> own_variables) : own_variables_(std::move(own_variables)) {}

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
  // A browser started here would otherwise run with the web view's settings
  // (no optimising script compiler, no GPU painting).
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : own_variables_) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) {
    std::string text = error ? error->message : "no browser";
    if (error) g_error_free(error);
    return make_error("Couldn't open the browser: " + text);
  }
  return {};
}

}  // namespace kavelo::linux_backend
