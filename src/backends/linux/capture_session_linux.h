#pragma once
// A capture session on X11: the window redirected into its off-screen pixmap
// (Composite) on a connection of the session's own, read once the program
// has repainted it and again after each later repaint (Damage), on a thread
// of the session's own.
#include <memory>

#include "backends/linux/display_linux.h"
#include "platform/screen_grabber.h"

namespace kavelo::linux_backend {

class WindowKeeper;

// Starts the session's thread. `keeper`, when given, keeps the window
// redirected already and outlives the session. Throws std::system_error
// when no thread can be started.
std::unique_ptr<platform::CaptureSession> start_capture_session(std::unique_ptr<Connection> conn, Window window,
                                                                WindowKeeper* keeper, platform::FrameHandler handler);

}  // namespace kavelo::linux_backend
