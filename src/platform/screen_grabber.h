#pragma once
// Pictures of other programs' windows. Two ways: a capture session that
// delivers frames of the window as the compositor sees it (whole even where
// other windows cover it), and a one-shot print of the window's content.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "platform/window_system.h"

namespace kavelo::platform {

// 8-bit RGBA, rows top to bottom without padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// One delivered frame; the bytes are valid only during the frame callback.
// Pixels are 8-bit RGBA; a row takes `stride` bytes (at least width * 4).
struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // bytes behind `data`
  // When set, the bytes are this picture's (rows without padding), which the
  // callback may take instead of copying them.
  RgbaImage* image = nullptr;
};

enum class CaptureBorder { none, system_default };

// A running capture session. It runs on a thread of its own until stopped;
// the destructor stops it and waits for that thread.
class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  // Stops the session and waits for its thread to end.
  virtual void stop_and_join() = 0;
};

// Returns false to ask the session to stop after this frame.
using FrameHandler = std::function<bool(const Frame&)>;

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;

  // Starts a session for a top-level window; `on_frame` is called for every
  // frame on the session's thread until the session stops. The error is the
  // platform's text.
  virtual Result<std::unique_ptr<CaptureSession>> start_session(WindowId window,
                                                                CaptureBorder border,
                                                                FrameHandler on_frame) = 0;

  // Prints the window's full content into a picture the size of its window
  // rectangle. Returns false in `ok` when the platform refused; the picture
  // is returned either way (possibly blank).
  struct Print {
    RgbaImage image;
    bool ok = false;
  };
  // The error is for when no picture could be made at all (no size, no
  // bitmap); its text is the user's.
  virtual Result<Print> print_window(WindowId window) = 0;

  // The window the next capture will most likely take (0: none). A grabber
  // may get ready for it ahead of time; the default does nothing.
  virtual void expect_capture(WindowId window) { (void)window; }
};

}  // namespace kavelo::platform
