#pragma once
// A scripted screen grabber for tests: each capture-session attempt plays the
// next script (fail to start, deliver a frame, never deliver, end without a
// frame) on a thread of its own; the print is a set answer. Given the window
// system, it refuses windows that are not there, as a real grabber does.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen_grabber.h"

namespace kavelo::fake_backend {

// A picture of one colour.
platform::RgbaImage solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// What one capture-session attempt does.
struct SessionScript {
  enum class Kind { fail_to_start, frame, never, end_without_frame } kind = Kind::frame;
  std::string error;              // fail_to_start
  platform::RgbaImage image;      // frame
  std::size_t stride = 0;         // frame: 0 means width * 4
  std::size_t drop_bytes = 0;     // frame: deliver this many bytes fewer
};

class FakeScreenGrabber : public platform::ScreenGrabber {
 public:
  FakeScreenGrabber() = default;
  explicit FakeScreenGrabber(platform::WindowSystem& windows) : windows_(&windows) {}

  std::deque<SessionScript> sessions;  // consumed one per attempt; none left: never
  std::optional<Result<Print>> print;  // nullopt: a blank failed print
  int sessions_started = 0;
  int sessions_joined = 0;
  int prints = 0;
  std::vector<platform::CaptureBorder> borders;
  std::function<void()> on_start;  // runs as each attempt starts

  Result<std::unique_ptr<platform::CaptureSession>> start_session(platform::WindowId window,
                                                                  platform::CaptureBorder border,
                                                                  platform::FrameHandler on_frame) override;
  Result<Print> print_window(platform::WindowId window) override;

 private:
  class Session;
  platform::WindowSystem* windows_ = nullptr;
  std::mutex mutex_;
};

}  // namespace kavelo::fake_backend
