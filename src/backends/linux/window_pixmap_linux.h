#pragma once
// A window redirected into its off-screen pixmap (Composite), read whole:
// covered parts come back as the program painted them.
// Last: Xlib's macros (Status, None, True...) clash with names of ours, so
// this header comes after every other one.
#include <chrono>
#include <optional>

#include "backends/linux/shared_image_linux.h"

namespace kavelo::linux_backend {

class Connection;

// After the redirect the program repaints its window into the new pixmap;
// the frame is taken once the window has been quiet this long...
inline constexpr std::chrono::milliseconds REPAINT_QUIET{100};
// ...or after this long in any case.
inline constexpr std::chrono::milliseconds REPAINT_LIMIT{1500};

// The redirected window's picture from its named pixmap, through `shared`
// when it can, else through the socket.
std::optional<platform::RgbaImage> read_window(Connection& conn, ::Window window, SharedImage& shared);

}  // namespace kavelo::linux_backend
