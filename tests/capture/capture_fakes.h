#pragma once
// Scripted stand-ins for the window system and the screen grabber, for the
// capture tests.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen_grabber.h"
#include "platform/window_system.h"

namespace kavelo::testing_fakes {

using platform::Point;
using platform::RgbaImage;
using platform::WindowId;

struct FakeWindow {
  std::uint32_t pid = 0;
  std::string cls;
  std::string title;
  Rect rect{0, 0, 800, 600};
  std::optional<Rect> frame;
  bool minimized = false;
  std::optional<WindowId> root;  // the top-level that holds it, when a child
};

inline FakeWindow fake_window(std::uint32_t pid, std::string cls, std::string title, Rect rect,
                              std::optional<WindowId> root = std::nullopt) {
  FakeWindow w;
  w.pid = pid;
  w.cls = std::move(cls);
  w.title = std::move(title);
  w.rect = rect;
  w.root = root;
  return w;
}

class ScriptedWindowSystem : public platform::WindowSystem {
 public:
  std::map<WindowId, FakeWindow> windows;
  std::map<std::uint32_t, std::string> exe_by_pid;  // missing: unreadable
  std::optional<WindowId> foreground;
  std::optional<Point> cursor;
  std::uint32_t own_pid = 1;
  int image_path_reads = 0;

  void close(WindowId w) {
    std::lock_guard lock(mutex_);
    windows.erase(w);
  }

  std::optional<WindowId> foreground_window() override { return foreground; }
  std::optional<WindowId> root_window(WindowId w) override {
    std::lock_guard lock(mutex_);
    auto it = windows.find(w);
    if (it == windows.end()) return std::nullopt;
    return it->second.root.value_or(w);
  }
  bool is_window(WindowId w) override {
    std::lock_guard lock(mutex_);
    return windows.count(w) != 0;
  }
  std::uint32_t process_id(WindowId w) override {
    return with(w, [](const FakeWindow& f) { return f.pid; }, 0u);
  }
  std::optional<std::string> process_image_path(std::uint32_t pid) override {
    std::lock_guard lock(mutex_);
    ++image_path_reads;
    auto it = exe_by_pid.find(pid);
    if (it == exe_by_pid.end()) return std::nullopt;
    return it->second;
  }
  std::string class_name(WindowId w) override {
    return with(w, [](const FakeWindow& f) { return f.cls; }, std::string());
  }
  std::string title(WindowId w) override {
    return with(w, [](const FakeWindow& f) { return f.title; }, std::string());
  }
  std::optional<Rect> window_rect(WindowId w) override {
    return with(w, [](const FakeWindow& f) { return std::optional<Rect>(f.rect); },
                std::optional<Rect>());
  }
  std::optional<Rect> client_rect(WindowId w) override { return window_rect(w); }
  std::optional<Rect> frame_bounds(WindowId w) override {
    return with(w, [](const FakeWindow& f) { return std::optional<Rect>(f.frame ? *f.frame : f.rect); },
                std::optional<Rect>());
  }
  bool is_visible(WindowId w) override { return is_window(w); }
  bool is_minimized(WindowId w) override {
    return with(w, [](const FakeWindow& f) { return f.minimized; }, false);
  }
  std::uint32_t dpi(WindowId) override { return 96; }
  std::vector<WindowId> child_windows(WindowId) override { return {}; }
  std::vector<WindowId> top_level_windows() override { return {}; }
  std::optional<Point> cursor_position() override { return cursor; }
  std::vector<platform::Monitor> monitors() override { return {}; }
  std::uint32_t own_process_id() override { return own_pid; }

 private:
  template <class F, class T>
  T with(WindowId w, F f, T fallback) {
    std::lock_guard lock(mutex_);
    auto it = windows.find(w);
    return it == windows.end() ? fallback : f(it->second);
  }
  std::mutex mutex_;
};

inline RgbaImage solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
  RgbaImage img{w, h, {}};
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = r, img.pixels[i + 1] = g, img.pixels[i + 2] = b, img.pixels[i + 3] = 255;
  }
  return img;
}

// What one capture-session attempt does.
struct SessionScript {
  enum class Kind { fail_to_start, frame, never, end_without_frame } kind = Kind::frame;
  std::string error;    // fail_to_start
  RgbaImage image;      // frame
  std::size_t stride = 0;         // frame: 0 means width * 4
  std::size_t drop_bytes = 0;     // frame: deliver this many bytes fewer
};

class ScriptedGrabber : public platform::ScreenGrabber {
 public:
  std::deque<SessionScript> sessions;  // consumed one per attempt
  std::optional<Result<Print>> print;  // nullopt: a blank failed print
  int sessions_started = 0;
  int sessions_joined = 0;
  int prints = 0;
  std::vector<platform::CaptureBorder> borders;
  std::function<void()> on_start;  // runs as each attempt starts

  Result<std::unique_ptr<platform::CaptureSession>> start_session(
      WindowId, platform::CaptureBorder border, platform::FrameHandler on_frame) override {
    if (on_start) on_start();
    std::lock_guard lock(mutex_);
    borders.push_back(border);
    SessionScript s = sessions.empty() ? SessionScript{SessionScript::Kind::never, {}, {}, 0, 0}
                                       : std::move(sessions.front());
    if (!sessions.empty()) sessions.pop_front();
    if (s.kind == SessionScript::Kind::fail_to_start) return make_error(s.error);
    ++sessions_started;
    return std::unique_ptr<platform::CaptureSession>(new Session(this, std::move(s), std::move(on_frame)));
  }

  Result<Print> print_window(WindowId) override {
    std::lock_guard lock(mutex_);
    ++prints;
    if (print) return *print;
    return Print{solid_image(4, 4, 0, 0, 0), false};
  }

 private:
  class Session : public platform::CaptureSession {
   public:
    Session(ScriptedGrabber* owner, SessionScript script, platform::FrameHandler handler)
        : owner_(owner) {
      thread_ = std::thread([this, script = std::move(script), handler = std::move(handler)]() mutable {
        if (script.kind == SessionScript::Kind::frame) {
          const auto& img = script.image;
          const std::size_t row = static_cast<std::size_t>(img.width) * 4;
          const std::size_t stride = script.stride ? script.stride : row;
          std::vector<std::uint8_t> bytes(stride * img.height, 0xEE);
          for (std::uint32_t y = 0; y < img.height; ++y) {
            std::copy_n(img.pixels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                        bytes.begin() + static_cast<std::ptrdiff_t>(y * stride));
          }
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
      if (thread_.joinable()) {
        thread_.join();
        std::lock_guard lock(owner_->mutex_);
        ++owner_->sessions_joined;
      }
    }

   private:
    ScriptedGrabber* owner_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
  };

  std::mutex mutex_;
};

}  // namespace kavelo::testing_fakes
