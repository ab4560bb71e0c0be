#pragma once
// The application context the shell starts from: identity, the main window's
// definition, the pages' content security policy, the asset scope, the window
// operations the pages may call, the icon and the embedded page files.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/window_shell.h"
#include "shell/embedded_files.h"

namespace kavelo {

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::string package_authors;
  platform::WindowConfig main_window;
  std::string csp;          // the configured policy (per page: page_csp)
  std::string asset_scope;  // every file at any depth under the captures folder
  // Window operations the pages may call, by window label ("emit" for events).
  std::map<std::string, std::set<std::string>> allowed_window_ops;
  std::vector<std::uint8_t> icon_png;  // empty: no default window icon
  EmbeddedFiles files;
};

AppContext build_app_context(const EmbeddedFiles& files);

}  // namespace kavelo
