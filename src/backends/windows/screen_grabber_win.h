#pragma once
// Window pictures on Windows: a Windows.Graphics.Capture session on a
// Direct3D 11 device (frames of the window as the compositor has it, whole
// even where other windows cover it), and GDI's PrintWindow with full-content
// rendering into a device-independent bitmap.
#include "platform/screen_grabber.h"

namespace kavelo::win_backend {

class WindowsScreenGrabber : public platform::ScreenGrabber {
 public:
  // Frames come as R8G8B8A8 on a thread of the frame pool's; the session's
  // own thread runs a message loop until stopped.
  Result<std::unique_ptr<platform::CaptureSession>> start_session(platform::WindowId window,
                                                                  platform::CaptureBorder border,
                                                                  platform::FrameHandler on_frame) override;
  Result<Print> print_window(platform::WindowId window) override;
};

}  // namespace kavelo::win_backend
