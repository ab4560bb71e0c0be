// Whole captures with the X11 backend on a private Xvfb: the tracker thread
// follows the focus, the capture routine grabs the window through the
// compositor, finds the viewport and writes the source's files. Targets: a
// painted stand-in for a modelling program, and real Blender.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/commands/capture_routine.h"
#include "capture/image_decode.h"
#include "capture/tracker.h"
#include "capture/x11_session.h"
#include "hub/link.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "backends/linux/screen_grabber_linux.h"
#include "backends/linux/window_system_linux.h"
#include "sources/data_dir.h"
#include "sources/source_store.h"
#include "support/test_paths.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using testing_x11::Child;

fs::path artifacts_dir() {
  const char* env = std::getenv("KAVELO_TEST_ARTIFACTS");
  fs::path dir = env && *env ? fs::path(env) : kavelo::testing::source_dir() / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

// Focus and pointer the way a user leaves them after clicking into a window.
void click_into(WindowId w, int x, int y) {
  Display* dpy = XOpenDisplay(nullptr);
  XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
  XRaiseWindow(dpy, static_cast<Window>(w));
  XSetInputFocus(dpy, static_cast<Window>(w), RevertToParent, CurrentTime);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

struct ColourWindow {
  Display* dpy = nullptr;
  ColourWindow(Rect r, unsigned long color) {
    dpy = XOpenDisplay(nullptr);
    XSetWindowAttributes a;
    a.background_pixel = color;
    a.override_redirect = True;
    const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                   static_cast<unsigned>(r.bottom - r.top), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(dpy, w);
    XSync(dpy, False);
  }
  ~ColourWindow() { XCloseDisplay(dpy); }
};

class CaptureE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kavelo-capture-e2e-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    folders = std::make_unique<fake_backend::FakeKnownFolders>(dir);
    auto ws = platform::X11WindowSystem::open();
    ASSERT_TRUE(ws.ok()) << ws.error_text();
    windows = std::move(*ws);

    state.tracker = std::make_shared<TrackerState>();
    state.platform.app = &app;
    state.platform.folders = folders.get();
    state.platform.windows = windows.get();
    state.platform.grabber = &grabber;
    state.settings.longEdge = 1280;
    state.link.set(std::make_shared<Link>());  // tables only: no connector is live
    auto thread = start_tracker(state.tracker, windows.get());
    ASSERT_TRUE(thread.ok());
    tracker = std::move(*thread);
  }
  void TearDown() override {
    tracker.request_stop();
    if (tracker.joinable()) tracker.join();
    flush_saves(state);
    fs::remove_all(dir);
  }

  // Waits (bounded) until the tracker has seen `w` as the modelling window.
  bool tracked(WindowId w) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(state.tracker->mutex);
        if (state.tracker->last_app && state.tracker->last_app->hwnd == w) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  using Modeller = testing_x11::Modeller;

  std::unique_ptr<Modeller> start_modeller(std::vector<std::string> args) {
    return testing_x11::start_modeller(kavelo::testing::fake_modeller(), dir / "bin", std::move(args));
  }

  Image read_jpeg(const std::string& path) {
    auto img = read_image_file(path);
    EXPECT_TRUE(img.ok()) << path;
    return img.ok() ? std::move(*img) : Image{};
  }

  // Checks what a successful window capture leaves behind and returns it.
  Source expect_captured_source(const Result<CaptureResult>& r, std::uint32_t window_w, std::uint32_t window_h) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error_text());
    if (!r.ok() || r->sources.size() != 1) return {};
    const Source s = r->sources[0];
    const Image picture = read_jpeg(s.path);
    EXPECT_EQ(picture.width, 1280u);
    EXPECT_EQ(picture.height, 720u);
    EXPECT_EQ(s.width, 1280u);
    EXPECT_EQ(s.height, 720u);
    EXPECT_EQ(fs::path(s.path).filename(), s.id + ".jpg");
    EXPECT_TRUE(s.thumb.starts_with("data:image/jpeg;base64,") && s.thumb.size() > 100);
    EXPECT_TRUE(s.windowImage);
    if (s.windowImage) {
      EXPECT_EQ(fs::path(*s.windowImage).filename(), s.id + "-window.jpg");
      const Image whole = read_jpeg(*s.windowImage);
      EXPECT_EQ(whole.width, window_w);
      EXPECT_EQ(whole.height, window_h);
    }
    EXPECT_EQ(app.event_names(), (std::vector<std::string>{"capture-started", "sources-changed", "capture-done"}));
    EXPECT_FALSE(state.capturing);
    {
      std::lock_guard lock(state.sources_mutex);
      EXPECT_EQ(state.sources.size(), 1u);
    }
    flush_saves(state);
    const auto saved = load_sources(folders.get());
    EXPECT_EQ(saved.size(), 1u);
    if (!saved.empty()) {
      EXPECT_EQ(saved[0].id, s.id);
    }
    std::error_code ec;
    fs::copy_file(s.path, artifacts_dir() / ("capture-" + std::string(::testing::UnitTest::GetInstance()
                                                                          ->current_test_info()
                                                                          ->name()) +
                                             ".jpg"),
                  fs::copy_options::overwrite_existing, ec);
    return s;
  }

  fs::path dir;
  std::unique_ptr<fake_backend::FakeKnownFolders> folders;
  std::unique_ptr<platform::X11WindowSystem> windows;
  platform::X11ScreenGrabber grabber;
  fake_backend::FakeAppHandle app;
  AppState state;
  std::jthread tracker;
};

void expect_near(const Rect& got, const Rect& want, int tolerance) {
  EXPECT_NEAR(got.left, want.left, tolerance);
  EXPECT_NEAR(got.top, want.top, tolerance);
  EXPECT_NEAR(got.right, want.right, tolerance);
  EXPECT_NEAR(got.bottom, want.bottom, tolerance);
}

TEST_F(CaptureE2E, FindsThePaintedViewportOfAModellingWindow) {
  auto m = start_modeller({"--at", "60,40", "--size", "1200x800"});
  ASSERT_TRUE(m && m->window);
  click_into(m->window, 60 + 500, 40 + 400);
  ASSERT_TRUE(tracked(m->window));

  auto r = run_capture(state, CaptureMode::capture);
  const Source s = expect_captured_source(r, 1200, 800);
  EXPECT_EQ(s.app, "3dsmax");
  EXPECT_EQ(s.document, "house.max");
  EXPECT_EQ(s.method, "auto");
  EXPECT_EQ(s.client, (Rect{0, 0, 1200, 800}));
  ASSERT_TRUE(s.detected);
  expect_near(*s.detected, m->viewport, 4);
}

TEST_F(CaptureE2E, CoveredWindowStillCapturesWhole) {
  auto m = start_modeller({"--at", "0,0", "--size", "1200x800"});
  ASSERT_TRUE(m && m->window);
  click_into(m->window, 600, 400);
  ASSERT_TRUE(tracked(m->window));
  // Something else now lies over the middle of the view (a menu, a dialog).
  const int cx = (m->viewport.left + m->viewport.right) / 2;
  const int cy = (m->viewport.top + m->viewport.bottom) / 2 + 30;
  ColourWindow cover(Rect{cx - 250, cy - 200, cx + 250, cy + 200}, 0xFF0000);

  auto r = run_capture(state, CaptureMode::capture);
  const Source s = expect_captured_source(r, 1200, 800);
  ASSERT_TRUE(s.detected);
  expect_near(*s.detected, m->viewport, 4);
  ASSERT_TRUE(s.windowImage);
  const Image whole = read_jpeg(*s.windowImage);
  ASSERT_GE(whole.channels, 3u);
  const auto* px = whole.row(static_cast<std::uint32_t>(cy)) + static_cast<std::size_t>(cx) * whole.channels;
  EXPECT_NEAR(px[0], 200, 12);  // the house's wall, not the red cover
  EXPECT_NEAR(px[1], 170, 12);
  EXPECT_NEAR(px[2], 120, 12);
}

TEST_F(CaptureE2E, ClosedWindowGivesTheClosedText) {
  auto m = start_modeller({"--size", "900x600"});
  ASSERT_TRUE(m && m->window);
  click_into(m->window, 450, 300);
  ASSERT_TRUE(tracked(m->window));
  auto target = pick_target(*state.tracker, *windows);
  ASSERT_TRUE(target);
  m->child.stop();  // the program ends between the choice and the grab
  for (int i = 0; i < 200 && windows->is_window(m->window); ++i) std::this_thread::sleep_for(10ms);

  const CaptureEnv env{*windows, grabber, folders.get(), {}};
  auto r = grab_target(env, *target, *state.link.get(), state.settings, CaptureMode::capture);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "That window has closed.");

  // Chosen afresh, a closed window is no target at all.
  auto again = run_capture(state, CaptureMode::capture);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error_text(), NO_TARGET_TEXT);
  EXPECT_FALSE(state.capturing);
}

#ifdef KAVELO_BLENDER
// Real Blender with its normal user interface (the one the build found). A
// timer inside it writes its own screen areas to a file: where it says its 3D
// view is, is the truth.
TEST_F(CaptureE2E, BlenderThreeDViewIsFound) {
  const std::string blender_program = KAVELO_BLENDER;
  ASSERT_TRUE(fs::exists(blender_program)) << blender_program << " is gone since the build found it";
  const fs::path areas = dir / "areas.json";
  const fs::path script = dir / "areas.py";
  {
    std::ofstream f(script);
    f << "import bpy, json, os\n"
         "def dump():\n"
         "    win = bpy.context.window_manager.windows[0]\n"
         "    data = {'height': win.height, 'width': win.width, 'areas': [\n"
         "        {'type': a.type, 'x': a.x, 'y': a.y, 'width': a.width, 'height': a.height}\n"
         "        for a in win.screen.areas]}\n"
         "    with open(" << json(areas.string() + ".tmp").dump() << ", 'w') as f:\n"
         "        json.dump(data, f)\n"
         "    os.replace(" << json(areas.string() + ".tmp").dump() << ", " << json(areas.string()).dump() << ")\n"
         "    return 0.5\n"
         "bpy.app.timers.register(dump, first_interval=1.0)\n";
  }
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // A saved scene: opened from the command line, Blender shows no splash
  // screen and names the file in its title.
  const fs::path scene = dir / "house.blend";
  const fs::path save_script = dir / "save.py";
  {
    std::ofstream f(save_script);
    f << "import bpy\nbpy.ops.wm.save_as_mainfile(filepath=" << json(scene.string()).dump() << ")\n";
  }
  const std::string save = "timeout 120 '" + blender_program + "' -b --factory-startup --python '" +
                           save_script.string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(save.c_str()), 0);
  ASSERT_TRUE(fs::exists(scene));
  Child blender;
  ASSERT_TRUE(blender.start({blender_program, "--factory-startup", "--no-window-focus", "-p", "0", "0", "1400",
                             "900", scene.string(), "--python", script.string()}));

  // Blender's areas once it runs (bounded: software OpenGL starts slowly).
  json data;
  for (int i = 0; i < 1200 && data.is_null(); ++i) {
    std::this_thread::sleep_for(100ms);
    std::ifstream f(areas);
    if (f) data = json::parse(f, nullptr, false);
    if (data.is_discarded()) data = json();
  }
  ASSERT_FALSE(data.is_null()) << "Blender did not report its areas";

  // Its window: the top-level window of Blender's process.
  WindowId window = 0;
  for (WindowId w : windows->top_level_windows()) {
    if (windows->process_id(w) == static_cast<std::uint32_t>(blender.pid())) window = w;
  }
  ASSERT_NE(window, 0);
  const auto rect = windows->window_rect(window);
  ASSERT_TRUE(rect);
  click_into(window, rect->left + 300, rect->top + 450);  // into the 3D view
  ASSERT_TRUE(tracked(window));

  const int win_h = data["height"];
  std::optional<Rect> view;
  for (const auto& a : data["areas"]) {
    if (a["type"] == "VIEW_3D") {
      const int x = a["x"], y = a["y"], w = a["width"], h = a["height"];
      view = Rect{x, win_h - (y + h), x + w, win_h - y};  // Blender counts from the bottom
    }
  }
  ASSERT_TRUE(view) << data.dump();

  auto r = run_capture(state, CaptureMode::capture);
  const Source s = expect_captured_source(r, static_cast<std::uint32_t>(rect->right - rect->left),
                                          static_cast<std::uint32_t>(rect->bottom - rect->top));
  EXPECT_EQ(s.app, "blender");
  EXPECT_EQ(s.appLabel, "Blender");
  EXPECT_EQ(s.document, "house.blend");
  ASSERT_TRUE(s.detected);
  // The found rectangle lies in Blender's 3D view (below its header strip)
  // and covers most of it.
  const Rect d = *s.detected;
  EXPECT_GE(d.left, view->left - 4);
  EXPECT_GE(d.top, view->top - 4);
  EXPECT_LE(d.right, view->right + 4);
  EXPECT_LE(d.bottom, view->bottom + 4);
  const double found = double(d.right - d.left) * double(d.bottom - d.top);
  const double truth = double(view->right - view->left) * double(view->bottom - view->top);
  EXPECT_GT(found / truth, 0.8) << "found " << d.left << "," << d.top << "," << d.right << "," << d.bottom
                                << " in " << view->left << "," << view->top << "," << view->right << ","
                                << view->bottom;
}
#endif

}  // namespace
}  // namespace kavelo

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kavelo::testing_x11::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
