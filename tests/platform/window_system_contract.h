#pragma once
// What every WindowSystem keeps, written once and run against each backend:
// the fake, X11 on a private Xvfb and Win32 under Wine. A backend's test file
// instantiates the suite with its environment (below), which starts a
// stand-in modelling program the backend's way.
//
// An environment is a class, made fresh for each case, with:
//   static constexpr const char* frame_class;  // class of the stand-in's main window
//   static constexpr bool decorated;           // the system frames the client area
//   platform::WindowSystem& windows();
//   platform::ScreenGrabber& grabber();
//   std::unique_ptr<StandIn> start(const StandInOptions&);   // null: did not start
//   std::unique_ptr<StandIn> own_window(Rect);  // a plain window of this process
//   void bring_forward(WindowId, Point cursor);  // foreground window and pointer
//   void set_title(WindowId, const std::string&);  // as its program would
//   Point client_origin(WindowId);               // asked by the system's own means
//   bool frame_is_window_rect(WindowId);         // no frame bounds of their own
//   Rect primary_screen();                       // asked by other means than monitors()
//   std::string exe_ending(const std::string& program);  // how its image path ends
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "capture/tracker.h"
#include "platform/screen_grabber.h"
#include "platform/window_system.h"

namespace kavelo::contract {

using platform::Point;
using platform::WindowId;

// The stand-in modelling program to start. It paints side panels, a menu
// bar, a toolbar and a status bar round its viewport; with `child` the
// viewport is a child window of class "ViewportRender" titled "Perspective".
struct StandInOptions {
  std::string program = "Rhino";  // its executable's name, without ".exe"
  std::string title = "House.3dm (12 MB) - Rhino 8 Commercial";
  Point at{0, 0};                 // the client area's place, where the system lets it be
  int width = 900, height = 600;  // the client area
  bool child = false;
  bool minimized = false;
  // In this test's own process, where a print of another process's window
  // comes back blank (Wine).
  bool printable = false;
};

// A 700 x 500 stand-in of `program` at `at`.
inline StandInOptions stand_in(std::string program, std::string title, Point at = {0, 0}) {
  StandInOptions o;
  o.program = std::move(program);
  o.title = std::move(title);
  o.at = at;
  o.width = 700;
  o.height = 500;
  return o;
}

// A started stand-in (or a plain window); ended when destroyed.
class StandIn {
 public:
  virtual ~StandIn() = default;
  WindowId window = 0;
  std::uint32_t pid = 0;
  Rect viewport;  // client pixels
  // Ends its program; once it returns the window is gone.
  virtual void close() = 0;
};

// Each suite's fixture: a fresh environment per case.
template <class Env>
class BackendContract : public ::testing::Test {
 protected:
  Env env;
};

template <class Env>
class WindowSystemContract : public BackendContract<Env> {};
TYPED_TEST_SUITE_P(WindowSystemContract);

TYPED_TEST_P(WindowSystemContract, DescribesAModellingWindowByItsExecutable) {
  auto& env = this->env;
  auto& windows = env.windows();
  struct Case {
    const char* program;
    const char* title;
    AppKind kind;
    const char* label;
    std::optional<std::string> document;
  };
  const Case cases[] = {
      {"Rhino", "House.3dm (12 MB) - Rhino 8 Commercial", AppKind::rhino, "Rhino 8", "House.3dm"},
      {"SketchUp", "* Villa.skp - SketchUp Pro 2024", AppKind::sketchup, "SketchUp", "Villa.skp"},
      {"Revit", "Autodesk Revit 2025 - Office.rvt - 3D View: {3D}", AppKind::revit, "Revit 2025", "Office.rvt"},
      {"3dsmax", "Haus \xC3\xBC.max - Autodesk 3ds Max 2024", AppKind::max3ds, "3ds Max", "Haus \xC3\xBC.max"},
      {"blender", "Blender* [C:\\Projects\\house.blend]", AppKind::blender, "Blender", "house.blend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    StandInOptions options;
    options.program = c.program;
    options.title = c.title;
    auto m = env.start(options);
    ASSERT_TRUE(m);
    const WindowId w = m->window;
    EXPECT_TRUE(windows.is_window(w));
    EXPECT_TRUE(windows.is_visible(w));
    EXPECT_FALSE(windows.is_minimized(w));
    EXPECT_EQ(windows.root_window(w), w);
    EXPECT_EQ(windows.process_id(w), m->pid);
    EXPECT_EQ(windows.class_name(w), TypeParam::frame_class);
    EXPECT_EQ(windows.title(w), c.title);
    EXPECT_EQ(windows.owner(w), std::nullopt);

    const Target t = describe_window(windows, w, std::nullopt);
    EXPECT_TRUE(t.exe.ends_with(env.exe_ending(c.program))) << t.exe;
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.title, c.title);
    const TargetInfo info = label_target(t);
    EXPECT_EQ(info.label, c.label);
    EXPECT_EQ(info.document, c.document);
  }
}

TYPED_TEST_P(WindowSystemContract, RectanglesMonitorsAndDpi) {
  auto& env = this->env;
  auto& windows = env.windows();
  StandInOptions options;
  options.at = {100, 50};
  options.width = 800;
  options.height = 500;
  auto m = env.start(options);
  ASSERT_TRUE(m);
  const WindowId w = m->window;
  const Point origin = env.client_origin(w);
  const Rect client{origin.x, origin.y, origin.x + 800, origin.y + 500};
  EXPECT_EQ(windows.client_rect(w), client);
  const auto outer = windows.window_rect(w);
  ASSERT_TRUE(outer);
  if (TypeParam::decorated) {
    EXPECT_LE(outer->left, client.left);
    EXPECT_LE(outer->top, client.top);
    EXPECT_GE(outer->right, client.right);
    EXPECT_GE(outer->bottom, client.bottom);
  } else {
    EXPECT_EQ(*outer, (Rect{100, 50, 900, 550}));
  }
  // Where nothing draws a frame of its own (no shadows, no desktop window
  // manager's bounds), the frame bounds are the window rectangle.
  if (env.frame_is_window_rect(w)) {
    EXPECT_EQ(windows.frame_bounds(w), outer);
  }
  EXPECT_EQ(windows.dpi(w), 96u);

  const auto monitors = windows.monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors.front().primary);
  EXPECT_EQ(monitors.front().bounds, env.primary_screen());
  EXPECT_FLOAT_EQ(monitors.front().scale, 1.0f);

  const auto tops = windows.top_level_windows();
  EXPECT_NE(std::find(tops.begin(), tops.end(), w), tops.end());
}

TYPED_TEST_P(WindowSystemContract, ChildViewportBelongsToItsTopLevelWindow) {
  auto& env = this->env;
  auto& windows = env.windows();
  StandInOptions options;
  options.program = "SketchUp";
  options.child = true;
  auto m = env.start(options);
  ASSERT_TRUE(m);
  const WindowId w = m->window;
  const auto children = windows.child_windows(w);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(windows.class_name(children[0]), "ViewportRender");
  EXPECT_EQ(windows.title(children[0]), "Perspective");
  EXPECT_EQ(windows.root_window(children[0]), w);
  const Point origin = env.client_origin(w);
  const Rect& v = m->viewport;
  EXPECT_EQ(windows.window_rect(children[0]),
            (Rect{origin.x + v.left, origin.y + v.top, origin.x + v.right, origin.y + v.bottom}));
  const auto tops = windows.top_level_windows();
  EXPECT_NE(std::find(tops.begin(), tops.end(), w), tops.end());
  EXPECT_EQ(std::find(tops.begin(), tops.end(), children[0]), tops.end());
}

TYPED_TEST_P(WindowSystemContract, TrackerKeepsTheLastModellingWindowAndLabelsIt) {
  auto& env = this->env;
  auto& windows = env.windows();
  auto first = env.start(stand_in("Revit", "Autodesk Revit 2025 - Office.rvt - 3D View: {3D}"));
  ASSERT_TRUE(first);
  auto state = std::make_shared<TrackerState>();
  ForegroundTracker tracker(state, windows);
  // Pointer places are kept clear of where the next window maps or the last
  // one unmaps: a window appearing under the pointer gets an enter event with
  // the old place, and under Wine its program may hand that on after the
  // pointer has been moved again.
  env.bring_forward(first->window, {100, 300});
  tracker.sample();

  const StandInOptions rhino = stand_in("Rhino", StandInOptions{}.title, {200, 100});
  auto second = env.start(rhino);
  ASSERT_TRUE(second);
  env.bring_forward(second->window, {500, 400});
  EXPECT_EQ(windows.foreground_window(), second->window);
  EXPECT_EQ(windows.cursor_position(), (Point{500, 400}));
  tracker.sample();
  {
    std::lock_guard lock(state->mutex);
    ASSERT_TRUE(state->last_app);
    EXPECT_EQ(state->last_app->hwnd, second->window);
    EXPECT_EQ(state->last_app->point, (Point{500, 400}));
  }

  // The program's own window in front (its capture bar clicked): the
  // modelling window and its pointer position stay.
  {
    auto own = env.own_window(Rect{0, 0, 200, 100});
    ASSERT_TRUE(own);
    EXPECT_EQ(windows.process_id(own->window), windows.own_process_id());
    env.bring_forward(own->window, {50, 50});
    tracker.sample();
  }

  const auto picked = pick_target(*state, windows);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->hwnd, second->window);
  EXPECT_EQ(picked->point, (Point{500, 400}));
  const TargetInfo info = label_target(*picked);
  EXPECT_EQ(info.app, "rhino");
  EXPECT_EQ(info.label, "Rhino 8");
  EXPECT_EQ(info.document, "House.3dm");

  // Once it has closed, the choice falls back to what was in front before
  // only while that still exists; here the Rhino window was the last one.
  const WindowId closed = second->window;
  second->close();
  EXPECT_FALSE(windows.is_window(closed));
  EXPECT_EQ(pick_target(*state, windows), std::nullopt);
}

// What the tracker and the choice of a target read is the windows' state
// now, however the backend comes by it: a new title, a new window in front
// and a closed window count within a cycle or two.
TYPED_TEST_P(WindowSystemContract, TrackerFollowsTitlesNewWindowsAndClosedOnes) {
  auto& env = this->env;
  auto& windows = env.windows();
  auto state = std::make_shared<TrackerState>();
  ForegroundTracker tracker(state, windows);
  // True once `done` holds, asked at most three tracker cycles apart.
  auto within_cycles = [](auto done) {
    for (int cycle = 0; cycle < 3; ++cycle) {
      if (cycle > 0) std::this_thread::sleep_for(TRACK_INTERVAL);
      if (done()) return true;
    }
    return false;
  };
  // Samples as the tracker thread does, until what it keeps passes `seen`.
  auto sampled = [&](auto seen) {
    return within_cycles([&] {
      tracker.sample();
      std::lock_guard lock(state->mutex);
      return state->last_foreground && seen(*state->last_foreground);
    });
  };
  auto picked_title = [&](const std::string& title) {
    return within_cycles([&] {
      const auto t = pick_target(*state, windows);
      return t && t->title == title;
    });
  };

  const StandInOptions blender = stand_in("blender", "Blender [/p/house.blend]");
  auto first = env.start(blender);
  ASSERT_TRUE(first);
  env.bring_forward(first->window, {100, 300});  // clear of the windows to come, as above
  EXPECT_TRUE(sampled([&](const Target& t) { return t.hwnd == first->window && t.title == blender.title; }));

  env.set_title(first->window, "Blender [/p/villa.blend]");
  EXPECT_TRUE(sampled([](const Target& t) { return t.title == "Blender [/p/villa.blend]"; }));
  env.set_title(first->window, "Blender* [/p/villa.blend]");
  EXPECT_TRUE(picked_title("Blender* [/p/villa.blend]"));

  const StandInOptions rhino = stand_in("Rhino", StandInOptions{}.title, {200, 100});
  auto second = env.start(rhino);
  ASSERT_TRUE(second);
  env.bring_forward(second->window, {800, 550});
  EXPECT_TRUE(sampled([&](const Target& t) {
    return t.hwnd == second->window && t.pid == second->pid && t.kind == AppKind::rhino && t.title == rhino.title &&
           t.point == Point{800, 550};
  }));
  EXPECT_TRUE(picked_title(rhino.title));

  // Closed, it is no target; the window back in front is sampled afresh.
  const WindowId closed = second->window;
  second->close();
  EXPECT_FALSE(windows.is_window(closed));
  EXPECT_EQ(pick_target(*state, windows), std::nullopt);
  env.bring_forward(first->window, {310, 260});
  EXPECT_TRUE(sampled([&](const Target& t) {
    return t.hwnd == first->window && t.pid == first->pid && t.kind == AppKind::blender &&
           t.title == "Blender* [/p/villa.blend]" && t.point == Point{310, 260};
  }));
}

TYPED_TEST_P(WindowSystemContract, ClosedWindowFailsWithoutHarm) {
  auto& env = this->env;
  auto& windows = env.windows();
  auto m = env.start(StandInOptions{});
  ASSERT_TRUE(m);
  const WindowId w = m->window;
  m->close();
  EXPECT_FALSE(windows.is_window(w));
  EXPECT_FALSE(windows.is_visible(w));
  EXPECT_FALSE(windows.window_rect(w));
  EXPECT_FALSE(windows.client_rect(w));
  EXPECT_FALSE(windows.frame_bounds(w));
  EXPECT_FALSE(windows.root_window(w));
  EXPECT_EQ(windows.title(w), "");
  EXPECT_EQ(windows.class_name(w), "");
  EXPECT_EQ(windows.process_id(w), 0u);
  EXPECT_TRUE(windows.child_windows(w).empty());
}

TYPED_TEST_P(WindowSystemContract, MinimisedWindowIsSeenAsMinimised) {
  auto& env = this->env;
  auto& windows = env.windows();
  StandInOptions options;
  options.program = "Revit";
  options.minimized = true;
  auto m = env.start(options);
  ASSERT_TRUE(m);
  EXPECT_TRUE(windows.is_window(m->window));
  EXPECT_TRUE(windows.is_minimized(m->window));
}

REGISTER_TYPED_TEST_SUITE_P(WindowSystemContract, DescribesAModellingWindowByItsExecutable, RectanglesMonitorsAndDpi,
                            ChildViewportBelongsToItsTopLevelWindow, TrackerKeepsTheLastModellingWindowAndLabelsIt,
                            TrackerFollowsTitlesNewWindowsAndClosedOnes, ClosedWindowFailsWithoutHarm,
                            MinimisedWindowIsSeenAsMinimised);

}  // namespace kavelo::contract
