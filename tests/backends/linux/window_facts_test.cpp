// What the X11 window system keeps of watched windows, fed events as the
// server would send them.
#include "backends/linux/window_facts_linux.h"

#include <gtest/gtest.h>

namespace kavelo::linux_backend {
namespace {

using Kind = FactEvent::Kind;

constexpr Window ROOT = 1, MAIN = 10, CHILD = 11, OTHER = 99;

// MAIN in front with everything about it known; CHILD inside it.
WatchedWindows known() {
  WatchedWindows w(8);
  w.add(MAIN);
  w.add(CHILD);
  *w.find(MAIN) = WindowFacts{MAIN, 100u, "Blender", "Blender [a.blend]", WindowSize{800, 600}};
  w.find(CHILD)->top = MAIN;
  w.focus = MAIN;
  w.active_window.emplace(MAIN);
  return w;
}

TEST(WatchedWindows, EachEventForgetsWhatItMayHaveChanged) {
  struct Case {
    const char* name;
    FactEvent event;
    bool title, class_name, pid, tops, focus, active;
    WindowSize size{800, 600};
  };
  const Case cases[] = {
      // name, event: title, class, pid, tops, focus, active window kept
      {"title", {Kind::property, MAIN, WatchedProperty::title}, false, true, true, true, true, true},
      {"class", {Kind::property, MAIN, WatchedProperty::class_name}, true, false, true, true, true, true},
      {"pid", {Kind::property, MAIN, WatchedProperty::pid}, true, true, false, true, true, true},
      {"another property", {Kind::property, MAIN, WatchedProperty::other}, true, true, true, true, true, true},
      {"WM_STATE", {Kind::property, MAIN, WatchedProperty::wm_state}, true, true, true, false, true, true},
      {"active window", {Kind::property, ROOT, WatchedProperty::active_window}, true, true, true, true, true, false},
      {"a title elsewhere", {Kind::property, OTHER, WatchedProperty::title}, true, true, true, true, true, true},
      {"reparented", {Kind::reparented, CHILD}, true, true, true, false, true, true},
      {"resized", {Kind::configured, MAIN, WatchedProperty::other, 640, 480}, true, true, true, true, true, true,
       {640, 480}},
      {"focus window unmapped", {Kind::unmapped, MAIN}, true, true, true, true, false, true},
      {"another window unmapped", {Kind::unmapped, CHILD}, true, true, true, true, true, true},
      {"focus moved", {Kind::focus, ROOT}, true, true, true, true, false, true},
      {"another window destroyed", {Kind::destroyed, OTHER}, true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedWindows w = known();
    w.apply(c.event);
    ASSERT_NE(w.find(MAIN), nullptr);
    const WindowFacts& f = *w.find(MAIN);
    EXPECT_EQ(f.title.has_value(), c.title);
    EXPECT_EQ(f.class_name.has_value(), c.class_name);
    EXPECT_EQ(f.pid.has_value(), c.pid);
    EXPECT_EQ(f.top.has_value(), c.tops);
    EXPECT_EQ(w.find(CHILD)->top.has_value(), c.tops);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(w.focus.has_value(), c.focus);
    EXPECT_EQ(w.active_window.has_value(), c.active);
  }
}

// The server hands a destroyed window's id out again: nothing known of the
// old window may be taken for the new one, nor lead to it.
TEST(WatchedWindows, DestroyedWindowIsForgottenWhole) {
  WatchedWindows w = known();
  w.apply({Kind::destroyed, MAIN});
  EXPECT_EQ(w.find(MAIN), nullptr);
  EXPECT_FALSE(w.find(CHILD)->top);
  EXPECT_FALSE(w.focus);
  EXPECT_EQ(w.add(MAIN), std::nullopt);
  const WindowFacts& f = *w.find(MAIN);
  EXPECT_FALSE(f.top || f.pid || f.class_name || f.title || f.size);
}

TEST(WatchedWindows, LeastRecentlyUsedWindowMakesRoom) {
  WatchedWindows w(3);
  w.add(1);
  w.add(2);
  w.add(3);
  w.find(1);
  EXPECT_EQ(w.add(4), Window{2});
  EXPECT_EQ(w.add(1), std::nullopt);  // already watched
  EXPECT_EQ(w.find(2), nullptr);

  // A dropped window is heard of no more: as the focus or as another
  // window's top-level window it is asked about again.
  w.focus = 3;
  w.find(4)->top = 3;
  w.find(1);
  EXPECT_EQ(w.add(5), Window{3});
  EXPECT_FALSE(w.focus);
  EXPECT_FALSE(w.find(4)->top);
  EXPECT_NE(w.find(1), nullptr);
  EXPECT_NE(w.find(5), nullptr);
}

}  // namespace
}  // namespace kavelo::linux_backend
