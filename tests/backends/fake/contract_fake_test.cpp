// The fake window system and screen grabber keep the contract the real
// backends keep, so that tests built on them stand for the real ones.
#include <map>

#include "backends/fake/screen_grabber_fake.h"
#include "backends/fake/window_system_fake.h"
#include "platform/screen_grabber_contract.h"
#include "platform/window_system_contract.h"

namespace kavelo::contract {
namespace {

using fake_backend::FakeWindow;

constexpr std::uint32_t OWN_PID = 4242;
constexpr Rect SCREEN{0, 0, 1600, 1000};

// The stand-in's picture as its programs paint it: the dark side panel and
// the light toolbar round the viewport, a house in the viewport.
platform::RgbaImage painted(int width, int height, const Rect& v) {
  auto img = fake_backend::solid_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 58,
                                       58, 58);
  auto fill = [&](Rect r, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        auto* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4;
        p[0] = red, p[1] = green, p[2] = blue;
      }
    }
  };
  fill(Rect{v.left, 26, v.right, 64}, 214, 214, 214);
  const int cx = (v.left + v.right) / 2, cy = (v.top + v.bottom) / 2;
  fill(Rect{cx - 60, cy - 20, cx + 60, cy + 50}, 200, 170, 120);
  return img;
}

class FakeEnv {
 public:
  static constexpr const char* frame_class = "ModellerFrame";
  static constexpr bool decorated = false;

  FakeEnv() {
    windows_.set_own_pid(OWN_PID);
    windows_.set_monitors({platform::Monitor{SCREEN, SCREEN, 1.0f, true}});
  }

  platform::WindowSystem& windows() { return windows_; }
  platform::ScreenGrabber& grabber() { return grabber_; }

  std::unique_ptr<StandIn> start(const StandInOptions& o) {
    const std::uint32_t pid = o.printable ? OWN_PID : next_pid_++;
    windows_.set_process_path(pid, "/opt/modellers/" + o.program);
    const Rect rect{o.at.x, o.at.y, o.at.x + o.width, o.at.y + o.height};
    FakeWindow main = fake_backend::program_window(pid, frame_class, o.title, rect);
    main.minimized = o.minimized;
    auto m = std::make_unique<Window>(windows_);
    m->window = windows_.add(main);
    m->pid = pid;
    m->viewport = Rect{222, 66, o.width - 262, o.height - 26};
    if (o.child) {
      const Rect& v = m->viewport;
      windows_.add(fake_backend::program_window(
          pid, "ViewportRender", "Perspective",
          Rect{rect.left + v.left, rect.top + v.top, rect.left + v.right, rect.top + v.bottom}, m->window));
    }
    if (o.printable) {
      grabber_.sessions.push_back(fake_backend::SessionScript{fake_backend::SessionScript::Kind::frame, {},
                                                              painted(o.width, o.height, m->viewport), 0, 0});
    }
    origins_[m->window] = o.at;
    return m;
  }

  std::unique_ptr<StandIn> own_window(Rect r) {
    auto m = std::make_unique<Window>(windows_);
    m->window = windows_.add(fake_backend::program_window(OWN_PID, "Kavelo", "Kavelo", r));
    m->pid = OWN_PID;
    return m;
  }

  void bring_forward(WindowId w, Point cursor) {
    windows_.set_foreground(w);
    windows_.set_cursor(cursor);
  }
  void set_title(WindowId w, const std::string& title) {
    windows_.edit(w, [&](FakeWindow& fw) { fw.title = title; });
  }
  Point client_origin(WindowId w) { return origins_.at(w); }
  bool frame_is_window_rect(WindowId) { return true; }
  Rect primary_screen() { return SCREEN; }
  std::string exe_ending(const std::string& program) { return "/" + program; }

 private:
  class Window : public StandIn {
   public:
    explicit Window(fake_backend::FakeWindowSystem& windows) : windows_(windows) {}
    ~Window() override { close(); }
    void close() override {
      for (WindowId child : windows_.child_windows(window)) windows_.remove(child);
      windows_.remove(window);
    }

   private:
    fake_backend::FakeWindowSystem& windows_;
  };

  fake_backend::FakeWindowSystem windows_;
  fake_backend::FakeScreenGrabber grabber_{windows_};
  std::uint32_t next_pid_ = 100;
  std::map<WindowId, Point> origins_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, WindowSystemContract, FakeEnv);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ScreenGrabberContract, FakeEnv);

}  // namespace
}  // namespace kavelo::contract
