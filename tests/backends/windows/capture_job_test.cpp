// Whole captures with the Win32 backend under Wine: the capture job grabs
// the stand-in's window (through the print fallback, as Wine has no
// Windows.Graphics.Capture), finds its viewport and writes the source's files
// under %APPDATA%\Kavelo; a minimised window and one closed mid-capture fail
// with the texts the user sees; the capture routine serves one capture
// through a connector stand-in on the link and one through the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "app/program_services.h"
#include "app/runtime.h"
#include "app/state_files.h"
#include "app/app_state.h"
#include "capture/capture_job.h"
#include "app/commands/capture_routine.h"
#include "capture/image_decode.h"
#include "capture/tracker.h"
#include "hub/hub_file.h"
#include "hub/link.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/windows/known_folders_win.h"
#include "backends/windows/screen_grabber_win.h"
#include "backends/windows/window_system_win.h"
#include "sources/data_dir.h"
#include "sources/source_store.h"
#include "support/test_paths.h"
#include "win32_test_support.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using win_backend::id_of;

// The real window system, with a hook that runs when the capture has just
// checked that the window is not minimised, that is, in the middle of it.
class HookedWindows : public platform::WindowSystem {
 public:
  std::function<void()> after_minimised_check;
  win_backend::WindowsWindowSystem real;

  std::optional<WindowId> foreground_window() override { return real.foreground_window(); }
  std::optional<WindowId> root_window(WindowId w) override { return real.root_window(w); }
  bool is_window(WindowId w) override { return real.is_window(w); }
  std::uint32_t process_id(WindowId w) override { return real.process_id(w); }
  std::optional<std::string> process_image_path(std::uint32_t pid) override { return real.process_image_path(pid); }
  std::string class_name(WindowId w) override { return real.class_name(w); }
  std::string title(WindowId w) override { return real.title(w); }
  std::optional<Rect> window_rect(WindowId w) override { return real.window_rect(w); }
  std::optional<Rect> client_rect(WindowId w) override { return real.client_rect(w); }
  std::optional<Rect> frame_bounds(WindowId w) override { return real.frame_bounds(w); }
  bool is_visible(WindowId w) override { return real.is_visible(w); }
  bool is_minimized(WindowId w) override {
    const bool minimised = real.is_minimized(w);
    if (after_minimised_check) std::exchange(after_minimised_check, {})();
    return minimised;
  }
  std::uint32_t dpi(WindowId w) override { return real.dpi(w); }
  std::vector<WindowId> child_windows(WindowId w) override { return real.child_windows(w); }
  std::vector<WindowId> top_level_windows() override { return real.top_level_windows(); }
  std::optional<platform::Point> cursor_position() override { return real.cursor_position(); }
  std::vector<platform::Monitor> monitors() override { return real.monitors(); }
  std::uint32_t own_process_id() override { return real.own_process_id(); }
  std::optional<WindowId> owner(WindowId w) override { return real.owner(w); }
};

void expect_near(const Rect& got, const Rect& want, int tolerance) {
  EXPECT_NEAR(got.left, want.left, tolerance);
  EXPECT_NEAR(got.top, want.top, tolerance);
  EXPECT_NEAR(got.right, want.right, tolerance);
  EXPECT_NEAR(got.bottom, want.bottom, tolerance);
}

class Win32CaptureJobTest : public ::testing::Test {
 protected:
  Result<CaptureResult> capture(const Target& target) {
    CaptureEnv env{windows, grabber, &folders, {}};
    ::testing::internal::CaptureStderr();
    auto r = grab_target(env, target, link, settings, CaptureMode::capture);
    log = ::testing::internal::GetCapturedStderr();
    return r;
  }

  // The picture offset of the client area: the print covers the window's
  // rectangle, frame included.
  static std::pair<int, int> client_offset(HWND hwnd) {
    RECT outer{};
    ::GetWindowRect(hwnd, &outer);
    POINT origin{0, 0};
    ::ClientToScreen(hwnd, &origin);
    return {origin.x - outer.left, origin.y - outer.top};
  }

  HookedWindows windows;
  win_backend::WindowsScreenGrabber grabber;
  win_backend::WindowsKnownFolders folders;
  Link link;  // no connector is live
  Settings settings;
  std::string log;
};

TEST_F(Win32CaptureJobTest, WindowCaptureFindsTheViewportAndWritesUnderAppData) {
  struct Case {
    const char* name;
    bool child;
    const char* method;
  };
  for (const Case& c : {Case{"painted viewport", false, "auto"}, Case{"viewport child window", true, "child"}}) {
    SCOPED_TRACE(c.name);
    win_modeller::Options options;
    options.x = 30;
    options.y = 20;
    options.width = 1000;
    options.height = 640;
    options.child = c.child;
    win_test::LocalModeller m(options);
    ASSERT_NE(m.window(), nullptr);
    const Rect v = m.viewport();
    POINT inside{(v.left + v.right) / 2, (v.top + v.bottom) / 2};
    ::ClientToScreen(m.window(), &inside);
    const Target target = describe_window(windows, id_of(m.window()), platform::Point{inside.x, inside.y});

    settings.longEdge = 1280;
    auto r = capture(target);
    ASSERT_TRUE(r.ok()) << r.error_text();
    ASSERT_EQ(r->sources.size(), 1u);
    EXPECT_EQ(r->note, std::nullopt);
    const Source& s = r->sources[0];
    EXPECT_EQ(s.method, c.method);
    const auto [ox, oy] = client_offset(m.window());
    EXPECT_EQ(s.client, (Rect{ox, oy, ox + 1000, oy + 640}));
    ASSERT_TRUE(s.detected);
    expect_near(*s.detected, Rect{ox + v.left, oy + v.top, ox + v.right, oy + v.bottom}, 4);
    EXPECT_EQ(s.dpi, 96u);
    EXPECT_EQ(s.imageScale, 1.0f);
    // The print fallback said why, once.
    EXPECT_TRUE(log.starts_with("[kavelo] Window capture failed: ")) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;

    // Both files under %APPDATA%\Kavelo\captures, named after the source.
    const fs::path captures = *folders.roaming_app_data() / "Kavelo" / "captures";
    EXPECT_EQ(fs::path(s.path), captures / (s.id + ".jpg"));
    ASSERT_TRUE(s.windowImage);
    EXPECT_EQ(fs::path(*s.windowImage), captures / (s.id + "-window.jpg"));
    auto picture = read_image_file(s.path);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture->width, 1280u);
    EXPECT_EQ(picture->height, 720u);
    auto whole = read_image_file(*s.windowImage);
    ASSERT_TRUE(whole.ok());
    RECT outer{};
    ::GetWindowRect(m.window(), &outer);
    EXPECT_EQ(whole->width, static_cast<std::uint32_t>(outer.right - outer.left));
    fs::remove(s.path);
    fs::remove(*s.windowImage);
  }
}

TEST_F(Win32CaptureJobTest, MinimisedWindowFailsNamingItsProgram) {
  win_test::Modeller m;
  ASSERT_TRUE(win_test::start_modeller(
      m, "Revit.exe", {"--minimized", "--title", "Autodesk Revit 2025 - Office.rvt - 3D View: {3D}"}));
  auto r = capture(describe_window(windows, id_of(m.window), std::nullopt));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "Revit 2025 is minimised. Bring its window back and capture again.");
}

TEST_F(Win32CaptureJobTest, WindowClosedMidCaptureSaysSo) {
  win_test::Modeller m;
  ASSERT_TRUE(win_test::start_modeller(m, "SketchUp.exe", {"--title", "Villa.skp - SketchUp Pro 2024"}));
  const Target target = describe_window(windows, id_of(m.window), std::nullopt);
  windows.after_minimised_check = [&] { m.process.kill(); };
  auto r = capture(target);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "That window has closed.");
}

// The Linux path of a Windows path, through Wine's own kernel32 export; none
// off Wine.
std::optional<std::string> unix_path(const fs::path& path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::nullopt;
  char* unix = convert(path.wstring().c_str());
  if (unix == nullptr) return std::nullopt;
  std::string out(unix);
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return out;
}

TEST(Win32CaptureEndToEnd, ConnectorAndWindowCapturesLandInAppData) {
  win_backend::WindowsWindowSystem windows;
  win_backend::WindowsScreenGrabber grabber;
  win_backend::WindowsKnownFolders folders;
  fake_backend::FakeAppHandle app;
  Runtime runtime;  // outlives the link, stopped first
  AppState state;
  state.runtime = &runtime;
  state.tracker = std::make_shared<TrackerState>();
  state.platform.app = &app;
  state.platform.folders = &folders;
  state.platform.windows = &windows;
  state.platform.grabber = &grabber;
  state.settings.longEdge = 1280;
  const fs::path sources_file = data_file(&folders, "sources.json");
  fs::remove(sources_file);

  auto started = start_link(state, 0, 0);
  ASSERT_TRUE(started.ok()) << started.error_text();
  std::shared_ptr<Link> link = *started;
  state.link.set(link);
  const fs::path hub = hub_file_path(state.platform.folders);
  ASSERT_EQ(hub, data_dir(&folders) / "hub.json");
  ASSERT_TRUE(fs::exists(hub));

  // A 3ds Max window whose connector (a scripted stand-in on the machine Wine
  // runs on) answers the job on the link.
  win_test::Modeller max;
  ASSERT_TRUE(win_test::start_modeller(max, "3dsmax.exe", {"--size", "800x500"}));
  const auto hub_unix = unix_path(hub);
  ASSERT_TRUE(hub_unix);
  // The stand-in runs from a folder whose name has a space and a letter
  // outside ASCII, as a checkout's may: each argument must reach it whole.
  const fs::path stand_in_dir = fs::temp_directory_path() / L"kavelo stand-in \u00e9";
  fs::create_directories(stand_in_dir);
  const fs::path script = stand_in_dir / "fake_connector.py";
  fs::copy_file(kavelo::testing::source_dir() / "tests" / "hub" / "fake_connector.py", script,
                fs::copy_options::overwrite_existing);
  const auto script_unix = unix_path(script);
  ASSERT_TRUE(script_unix);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = win_test::command_line(
      "/usr/bin/python3", {*script_unix, "--hub", *hub_unix, "--app", "3dsmax", "--pid",
                           std::to_string(max.process.pid()), "--jobs", "1", "--max-seconds", "60"});
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ::CloseHandle(pi.hThread);
  bool live = false;
  for (int i = 0; i < 400 && !live; ++i) {
    live = find_live_connector(*link, "3dsmax", max.process.pid()).has_value();
    if (!live) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(live) << "the connector never said hello";

  state.tracker->pinned = id_of(max.window);
  auto by_connector = run_capture(state, CaptureMode::capture);
  ASSERT_TRUE(by_connector.ok()) << by_connector.error_text();
  ASSERT_EQ(by_connector->sources.size(), 1u);
  EXPECT_EQ(by_connector->sources[0].app, "3dsmax");
  EXPECT_EQ(by_connector->sources[0].windowImage, std::nullopt) << "no window grab on the connector path";
  ::WaitForSingleObject(pi.hProcess, 30000);
  ::CloseHandle(pi.hProcess);

  // A window of this process (Wine prints no other's) without a connector.
  win_modeller::Options options;
  options.width = 900;
  options.height = 600;
  win_test::LocalModeller local(options);
  state.tracker->pinned = id_of(local.window());
  ::testing::internal::CaptureStderr();
  auto by_window = run_capture(state, CaptureMode::capture);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(by_window.ok()) << by_window.error_text();
  ASSERT_EQ(by_window->sources.size(), 1u);
  ASSERT_TRUE(by_window->sources[0].windowImage);

  const fs::path captures = *folders.roaming_app_data() / "Kavelo" / "captures";
  state.sources_writer.flush();  // sources.json is written off the capture's thread
  const auto saved = load_sources(&folders);
  ASSERT_EQ(saved.size(), 2u);
  for (const Source& s : saved) {
    EXPECT_EQ(fs::path(s.path).parent_path(), captures);
    EXPECT_TRUE(fs::exists(s.path));
  }
  EXPECT_TRUE(fs::exists(*by_window->sources[0].windowImage));
  EXPECT_EQ(app.event_names(), (std::vector<std::string>{"capture-started", "sources-changed", "capture-done",
                                                         "capture-started", "sources-changed", "capture-done"}));

  // Under Wine, a connection the connector left open keeps the link's I/O
  // completion port waiting when the link is torn down (closing a socket
  // there does not complete its pending read). The program never stops its
  // link, which ends with the process; here too it serves until the end.
  new std::shared_ptr<Link>(link);
  for (const Source& s : saved) fs::remove(s.path);
  fs::remove(*by_window->sources[0].windowImage);
  fs::remove(sources_file);
  fs::remove(hub);
  fs::remove_all(stand_in_dir);
}

}  // namespace
}  // namespace kavelo
