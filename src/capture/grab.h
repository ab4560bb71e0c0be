#pragma once
// Taking the picture of a window: a capture session first (twice: without a
// border, then with the system's default), the content print when the session
// fails or delivers a black frame.
#include <chrono>

#include "base/result.h"
#include "capture/grabbed_image.h"
#include "platform/screen_grabber.h"
#include "platform/window_system.h"

namespace kavelo {

// How long a window capture waits for its first frame; the one statement of
// the limit (a capture's timeouts start from it).
inline constexpr std::chrono::milliseconds FIRST_FRAME_TIMEOUT{3000};

struct GrabPlatform {
  platform::WindowSystem& windows;
  platform::ScreenGrabber& grabber;
  // How long a session may take for its first frame.
  std::chrono::milliseconds first_frame_timeout = FIRST_FRAME_TIMEOUT;
};

Result<GrabbedImage> grab_window(const GrabPlatform& p, platform::WindowId window);

// One capture-session attempt: the first frame, rows without padding.
Result<platform::RgbaImage> grab_wgc(const GrabPlatform& p, platform::WindowId window,
                                     platform::CaptureBorder border);

Result<GrabbedImage> grab_printwindow(const GrabPlatform& p, platform::WindowId window);

// More than 97 % of a grid of at most about 64 x 64 samples have R, G and B
// all below 6 (an empty picture counts as black).
bool is_mostly_black(const platform::RgbaImage& image);

}  // namespace kavelo
