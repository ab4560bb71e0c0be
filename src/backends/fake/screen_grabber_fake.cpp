/*
 * start_session takes the next SessionScript, or a never-delivering one when the deque is empty,
 * and starts a Session whose thread acts it out. That thread delivers at most one frame, then
 * waits until stop_and_join sets stop_. Each join is counted on the grabber under its mutex.
 */
#include "backends/fake/screen_grabber_fake.h"

#include <algorithm>

namespace kavelo::fake_backend {

using platform::RgbaImage;
using platform::WindowId;

RgbaImage solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage img{w, h, {}};
  // Four bytes per pixel in RGBA order, with alpha set to 255; for example, 2x3 gives 24 bytes.
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = r, img.pixels[i + 1] = g, img.pixels[i + 2] = b, img.pixels[i + 3] = 255;
  }
  return img;
}

class FakeScreenGrabber::Session : public platform::CaptureSession {
 public:
  Session(FakeScreenGrabber* owner, SessionScript script, platform::FrameHandler handler) : owner_(owner) {
    thread_ = std::thread([this, script = std::move(script), handler = std::move(handler)]() mutable {
      if (script.kind == SessionScript::Kind::frame) {
        const auto& img = script.image;
        const std::size_t row = static_cast<std::size_t>(img.width) * 4;
        const std::size_t stride = script.stride ? script.stride : row;
        // Bytes past each row's width stay 0xEE. For example, width 2 with stride 12 copies 8
        // pixel bytes per row and leaves 4 padding bytes.
        std::vector<std::uint8_t> bytes(stride * img.height, 0xEE);
        for (std::uint32_t y = 0; y < img.height; ++y) {
          std::copy_n(img.pixels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                      bytes.begin() + static_cast<std::ptrdiff_t>(y * stride));
        }
        // drop_bytes shortens the reported length below stride * height, so the frame claims fewer
        // bytes than its rows need.
        platform::Frame f{img.width, img.height, stride, bytes.data(), bytes.size() - script.drop_bytes};
        if (!handler(f)) {
          handler = nullptr;
          return;
        }
      }
      if (script.kind == SessionScript::Kind::end_without_frame) {
        handler = nullptr;
        return;
      }
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return stop_; });
    });
  }
  ~Session() override { stop_and_join(); }
  void stop_and_join() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    // joinable is false after the first join, so the destructor's repeat call neither joins nor
    // counts again.
    if (thread_.joinable()) {
      thread_.join();
      std::lock_guard lock(owner_->mutex_);
      ++owner_->sessions_joined;
    }
  }

 private:
  FakeScreenGrabber* owner_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

Result<std::unique_ptr<platform::CaptureSession>> FakeScreenGrabber::start_session(WindowId window,
                                                                                   platform::CaptureBorder border,
                                                                                   platform::FrameHandler on_frame) {
  if (on_start) on_start();
  // on_start has already run, even when the window turns out to be gone.
  if (windows_ && !windows_->is_window(window)) return make_error("The window is gone.");
  std::lock_guard lock(mutex_);
  borders.push_back(border);
  SessionScript s = sessions.empty() ? SessionScript{SessionScript::Kind::never, {}, {}, 0, 0}
                                     : std::move(sessions.front());
  if (!sessions.empty()) sessions.pop_front();
  // A fail_to_start script still uses up its slot and records the border, but it is not counted in
  // sessions_started.
  if (s.kind == SessionScript::Kind::fail_to_start) return make_error(s.error);
  ++sessions_started;
  return std::unique_ptr<platform::CaptureSession>(new Session(this, std::move(s), std::move(on_frame)));
}

Result<platform::ScreenGrabber::Print> FakeScreenGrabber::print_window(WindowId window) {
  if (windows_ && !windows_->window_rect(window)) return make_error("The window has no size.");
  std::lock_guard lock(mutex_);
  ++prints;
  if (print) return *print;
  return Print{solid_image(4, 4, 0, 0, 0), false};
}

}  // namespace kavelo::fake_backend
