#pragma once
// The desktop backend this build of the program runs on (one source file per
// system: desktop_backend_linux.cpp, desktop_backend_win.cpp), handed to
// start-up by main.
#include <memory>

#include "app/startup.h"

namespace kavelo {

std::unique_ptr<DesktopBackend> make_desktop_backend();

// Whether this computer offers what the backend cannot run without (on
// Windows the WebView2 Runtime). When not, the user has been told why and the
// program ends before anything starts: no files, no icon, no windows.
bool backend_can_start(DesktopBackend& backend);

}  // namespace kavelo
