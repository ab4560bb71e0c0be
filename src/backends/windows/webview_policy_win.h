#pragma once
// What each web view may do, whichever page it shows: no developer tools and
// no status line, its background colour from the window's configuration,
// only the program's own pages shown, no frame navigations, and no page
// opening windows.
#include <windows.h>

#include <WebView2.h>

#include "platform/window_shell.h"

namespace kavelo::win_backend {

void apply_view_policy(ICoreWebView2Controller* controller, ICoreWebView2* view,
                       const platform::WindowConfig& config);

}  // namespace kavelo::win_backend
