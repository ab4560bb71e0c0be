#include "capture/tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backends/fake/window_system_fake.h"
#include "support/threads.h"

namespace kavelo {
namespace {

using platform::Point;
using fake_backend::program_window;
using fake_backend::FakeWindowSystem;
using namespace std::chrono_literals;

TEST(AppKind, FromExecutablePath) {
  const struct {
    const char* path;
    AppKind kind;
  } cases[] = {
      {"C:\\Program Files\\Rhino 8\\System\\Rhino.exe", AppKind::rhino},
      {"C:/x/RHINO7.EXE", AppKind::rhino},
      {"/opt/rhino8", AppKind::rhino},
      {"SketchUp.exe", AppKind::sketchup},
      {"C:\\Autodesk\\Revit 2025\\Revit.exe", AppKind::revit},
      {"3dsmax.exe", AppKind::max3ds},
      {"/usr/bin/blender", AppKind::blender},
      {"/usr/bin/Blender", AppKind::blender},
      {"blender.exe.exe", AppKind::other},
      {"/usr/bin/blender-thumbnailer", AppKind::other},
      {"rhino6.exe", AppKind::other},
      {"", AppKind::other},
      {"/usr/bin/", AppKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(app_kind_from_exe(c.path), c.kind) << c.path;
}

TEST(AppKind, FromConnectorIdIsExactAndCaseSensitive) {
  const struct {
    const char* id;
    AppKind kind;
  } cases[] = {
      {"rhino", AppKind::rhino},     {"sketchup", AppKind::sketchup}, {"revit", AppKind::revit},
      {"3dsmax", AppKind::max3ds},   {"max", AppKind::max3ds},        {"blender", AppKind::blender},
      {"Blender", AppKind::other},   {"MAX", AppKind::other},         {"rhino ", AppKind::other},
      {"", AppKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(app_kind_from_id(c.id), c.kind) << c.id;
}

TEST(LabelTarget, LabelsAndDocuments) {
  const std::string long_title = std::string(121, 'a') + " - SketchUp";
  const std::string longest_title = std::string(120, 'a') + " - SketchUp";
  const struct {
    const char* exe;
    const char* title;
    const char* app;
    const char* label;
    std::optional<std::string> document;
  } cases[] = {
      {"C:\\R\\rhino.exe", "House.3dm (12 MB) - Rhino 8 Commercial", "rhino", "Rhino 8", "House.3dm"},
      {"rhino.exe", "Untitled - Rhino 7", "rhino", "Rhino 7", "Untitled"},
      {"Revit.exe", "Autodesk Revit 2025 - Office.rvt - 3D View: {3D}", "revit", "Revit 2025", "Office.rvt"},
      {"Revit.exe", "Autodesk Revit 2025 - Office.rvt", "revit", "Revit 2025", "Office.rvt"},
      {"Revit.exe", "Autodesk Revit", "revit", "Revit", std::nullopt},
      {"blender.exe", "Blender* [C:\\Projects\\house.blend]", "blender", "Blender", "house.blend"},
      {"/usr/bin/blender", "Blender [/home/a/b/villa.blend]]", "blender", "Blender", "villa.blend"},
      {"/usr/bin/blender", "Blender", "blender", "Blender", std::nullopt},
      {"SketchUp.exe", "* Villa.skp - SketchUp Pro 2024", "sketchup", "SketchUp", "Villa.skp"},
      {"SketchUp.exe", "Villa.skp - SketchUp (converted from rhino 7)", "sketchup", "Rhino 7", "Villa.skp"},
      {"3dsmax.exe", "scene.max - Autodesk 3ds Max 2024", "3dsmax", "3ds Max", "scene.max"},
      {"SketchUp.exe", " *** - SketchUp", "sketchup", "SketchUp", std::nullopt},
      {"SketchUp.exe", long_title.c_str(), "sketchup", "SketchUp", std::nullopt},
      {"SketchUp.exe", longest_title.c_str(), "sketchup", "SketchUp", std::string(120, 'a')},
      {"C:\\Tools\\acme.exe", "Acme tool", "other", "Acme", std::nullopt},
      {"ACME.EXE", "", "other", "ACME", std::nullopt},
      {"tool.Exe", "", "other", "Tool.Exe", std::nullopt},
      {"/usr/bin/ärger", "", "other", "Ärger", std::nullopt},
      {"", "Something", "other", "App", std::nullopt},
      {"/usr/bin/.exe", "", "other", "App", std::nullopt},
  };
  for (const auto& c : cases) {
    Target t;
    t.hwnd = 42;
    t.exe = c.exe;
    t.kind = app_kind_from_exe(c.exe);
    t.title = c.title;
    const auto info = label_target(t);
    EXPECT_EQ(info.app, c.app) << c.title;
    EXPECT_EQ(info.label, c.label) << c.title;
    EXPECT_EQ(info.document, c.document) << c.title;
    EXPECT_EQ(info.title, c.title);
  }
}

TEST(LabelTarget, JsonKeepsDeclaredOrderAndNullDocument) {
  TargetInfo info{-5, "blender", "Blender", std::nullopt, " raw title "};
  EXPECT_EQ(target_info_json(info).dump(),
            R"({"hwnd":-5,"app":"blender","label":"Blender","document":null,"title":" raw title "})");
  info.document = "a.blend";
  EXPECT_EQ(target_info_json(info)["document"], "a.blend");
}

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.set_own_pid(1);
    ws.set_process_path(100, "/usr/bin/blender");
    ws.set_process_path(200, "/usr/bin/gedit");
    ws.put(10, program_window(100, "Blender", "Blender [/p/house.blend]", {0, 0, 1000, 800}));
    ws.put(11, program_window(100, "", "", {10, 10, 50, 50}, WindowId{10}));
    ws.put(20, program_window(200, "Gedit", "notes.txt", {1000, 0, 1600, 800}));
    ws.put(30, program_window(1, "Kavelo", "Kavelo", {0, 0, 300, 40}));
    ws.put(40, program_window(300, "Shell_TrayWnd", "", {0, 0, 1, 1}));
    ws.put(50, program_window(400, "Unreadable", "locked", {0, 0, 100, 100}));
  }

  void sample(std::optional<WindowId> fg, std::optional<Point> cursor) {
    ws.set_foreground(fg);
    ws.set_cursor(cursor);
    tracker.sample(t0);
  }

  FakeWindowSystem ws;
  std::shared_ptr<TrackerState> state = std::make_shared<TrackerState>();
  ForegroundTracker tracker{state, ws};
  SteadyClock::time_point t0 = SteadyClock::time_point{} + 1000h;
};

TEST_F(TrackerTest, OwnWindowsAndShellWindowsKeepTheModellingWindowAndItsPoint) {
  sample(11, Point{500, 400});  // a child of the Blender window has the focus
  ASSERT_TRUE(state->last_app);
  EXPECT_EQ(state->last_app->hwnd, 10);
  EXPECT_EQ(state->last_app->kind, AppKind::blender);
  EXPECT_EQ(state->last_app->point, (Point{500, 400}));

  sample(30, Point{100, 10});  // our capture bar clicked
  sample(40, Point{0, 0});     // the shell's task bar
  sample(std::nullopt, std::nullopt);
  ASSERT_TRUE(state->last_foreground);
  EXPECT_EQ(state->last_foreground->hwnd, 10);
  EXPECT_EQ(state->last_foreground->point, (Point{500, 400}));
}

TEST_F(TrackerTest, PointRules) {
  sample(10, Point{500, 400});
  sample(10, Point{1200, 400});  // pointer left the same window: the point stays
  EXPECT_EQ(state->last_foreground->point, (Point{500, 400}));
  sample(10, Point{1000, 400});  // right edge is outside
  EXPECT_EQ(state->last_foreground->point, (Point{500, 400}));
  sample(10, Point{999, 799});
  EXPECT_EQ(state->last_foreground->point, (Point{999, 799}));

  sample(20, Point{500, 400});  // another window without the pointer inside: no point
  EXPECT_EQ(state->last_foreground->hwnd, 20);
  EXPECT_FALSE(state->last_foreground->point);
  EXPECT_EQ(state->last_foreground->kind, AppKind::other);
  EXPECT_EQ(state->last_app->hwnd, 10);  // other programs leave last_app alone
}

TEST_F(TrackerTest, UnreadablePathIsCachedAsOther) {
  sample(50, std::nullopt);
  sample(50, std::nullopt);
  EXPECT_EQ(ws.image_path_reads(), 1);
  EXPECT_EQ(state->last_foreground->exe, "");
  EXPECT_EQ(label_target(*state->last_foreground).label, "App");
  EXPECT_FALSE(state->last_app);
}

TEST_F(TrackerTest, CacheIsEmptiedWhenItHoldsMoreThan256Paths) {
  for (std::uint32_t i = 0; i < 257; ++i) {
    ws.put(1000 + i, program_window(1000 + i, "W", "w", {0, 0, 10, 10}));
    sample(1000 + i, std::nullopt);
    if (i < 256) {
      ASSERT_EQ(tracker.cached_paths(), i + 1);
    }
  }
  EXPECT_EQ(tracker.cached_paths(), 0u);
}

TEST_F(TrackerTest, PickTargetChoosesPinnedThenRecentAppThenForeground) {
  ws.set_foreground(10);
  ws.set_cursor(Point{1, 2});
  tracker.sample(t0);
  ws.set_foreground(20);
  tracker.sample(t0 + 100s);
  ws.edit(10, [](auto& w) { w.title = "Blender [/p/renamed.blend]"; });

  const struct {
    std::chrono::milliseconds since_app;
    WindowId expected;
  } cases[] = {{0ms, 10}, {7199999ms, 10}, {7200000ms, 20}, {9000000ms, 20}};
  for (const auto& c : cases) {
    auto t = pick_target(*state, ws, t0 + c.since_app);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->hwnd, c.expected) << c.since_app.count();
    if (c.expected == 10) {
      EXPECT_EQ(t->title, "Blender [/p/renamed.blend]");  // fresh title
      EXPECT_EQ(t->point, (Point{1, 2}));
      EXPECT_EQ(t->seen, t0);
    }
  }

  state->pinned = 50;
  auto pinned = pick_target(*state, ws, t0);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->hwnd, 50);
  EXPECT_FALSE(pinned->point);
  EXPECT_EQ(pinned->pid, 400u);

  ws.remove(50);  // a closed pin is passed over silently and stays set
  EXPECT_EQ(pick_target(*state, ws, t0)->hwnd, 10);
  EXPECT_EQ(state->pinned, WindowId{50});

  ws.remove(10);
  EXPECT_EQ(pick_target(*state, ws, t0)->hwnd, 20);
  ws.remove(20);
  EXPECT_FALSE(pick_target(*state, ws, t0));
}

TEST(TrackerThread, SamplesUntilStopped) {
  FakeWindowSystem ws;
  ws.set_process_path(7, "/usr/bin/blender");
  ws.put(3, program_window(7, "Blender", "Blender", {0, 0, 10, 10}));
  ws.set_foreground(3);
  auto state = std::make_shared<TrackerState>();
  auto thread = start_tracker(state, &ws);
  ASSERT_TRUE(thread.ok());
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(state->mutex);
    seen = state->last_app.has_value();
  }
  EXPECT_TRUE(seen);
  EXPECT_THAT(testing::thread_names(), ::testing::Contains(testing::shown_thread_name("kavelo-foreground")));
  thread->request_stop();
  thread->join();
  EXPECT_FALSE(start_tracker(state, nullptr).ok());
}

}  // namespace
}  // namespace kavelo
