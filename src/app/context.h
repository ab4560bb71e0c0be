#pragma once
// The application context the shell starts from: the main window's
// definition, the window operations the pages may call, the icon and the
// embedded page files. The pages' policy and the asset scope are the shell's
// own (shell/asset_server: configured_csp, and the captures folder it is
// given), so there is one definition of each.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/window_shell.h"
#include "shell/embedded_files.h"

namespace kavelo {

struct AppContext {
  platform::WindowConfig main_window;
  // Window operations the pages may call, by window label ("emit" for events).
  std::map<std::string, std::set<std::string>> allowed_window_ops;
  std::vector<std::uint8_t> icon_png;  // empty: no default window icon
  EmbeddedFiles files;
};

AppContext build_app_context(const EmbeddedFiles& files);

}  // namespace kavelo
