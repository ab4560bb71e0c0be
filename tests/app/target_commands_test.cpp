#include <gtest/gtest.h>

#include "app/commands/target_commands.h"
#include "commands_fixture.h"

namespace kavelo {
namespace {

using json = nlohmann::json;
using fake_backend::FakeWindow;

constexpr std::uint32_t OWN_PID = 7;
using testing::BLENDER_PID;
constexpr std::uint32_t BROWSER_PID = 200;

class TargetCommands : public testing::CommandsTest {
 protected:
  TargetCommands() {
    windows.set_own_pid(OWN_PID);
    windows.set_process_path(BLENDER_PID, "/usr/bin/blender");
    windows.set_process_path(BROWSER_PID, "/usr/lib/chromium/chromium");
  }

  std::vector<std::int64_t> listed() {
    std::vector<std::int64_t> out;
    for (const auto& t : ok("targets")) out.push_back(t.at("hwnd").get<std::int64_t>());
    return out;
  }

  FakeWindow browser(const std::string& title) {
    FakeWindow w;
    w.pid = BROWSER_PID;
    w.class_name = "Chromium";
    w.title = title;
    w.rect = {0, 0, 1200, 800};
    return w;
  }
};

struct FilterCase {
  const char* name;
  void (*change)(FakeWindow&);
  bool offered;
};

const FilterCase FILTER_CASES[] = {
    {"a plain window", [](FakeWindow&) {}, true},
    {"exactly 320 x 240", [](FakeWindow& w) { w.rect = {10, 10, 330, 250}; }, true},
    {"319 wide", [](FakeWindow& w) { w.rect = {0, 0, 319, 600}; }, false},
    {"239 high", [](FakeWindow& w) { w.rect = {0, 0, 800, 239}; }, false},
    {"upside-down rectangle", [](FakeWindow& w) { w.rect = {800, 600, 0, 0}; }, false},
    {"hidden", [](FakeWindow& w) { w.visible = false; }, false},
    {"minimised", [](FakeWindow& w) { w.minimized = true; }, false},
    {"owned by another window", [](FakeWindow& w) { w.owner = 0x42; }, false},
    {"empty title", [](FakeWindow& w) { w.title = ""; }, false},
    {"blanks only, Unicode ones too", [](FakeWindow& w) { w.title = " \t\u00a0\u3000\u2003 "; }, false},
    {"a title between blanks", [](FakeWindow& w) { w.title = "\u00a0Plan\u3000"; }, true},
    {"a zero-width space is not white space", [](FakeWindow& w) { w.title = "\u200b"; }, true},
    {"invalid UTF-8 is text", [](FakeWindow& w) { w.title = "\xff"; }, true},
    {"taskbar class", [](FakeWindow& w) { w.class_name = "Shell_TrayWnd"; }, false},
    {"desktop class", [](FakeWindow& w) { w.class_name = "Progman"; }, false},
    {"shell class compared case-sensitively", [](FakeWindow& w) { w.class_name = "progman"; }, true},
    {"the program's own window", [](FakeWindow& w) { w.pid = OWN_PID; }, false},
    {"unknown process", [](FakeWindow& w) { w.pid = 0; }, true},
};

TEST_F(TargetCommands, FilterTable) {
  for (const auto& c : FILTER_CASES) {
    SCOPED_TRACE(c.name);
    FakeWindow w = browser("Docs");
    c.change(w);
    const auto id = windows.add(w);
    EXPECT_EQ(listed(), c.offered ? std::vector<std::int64_t>{id} : std::vector<std::int64_t>{});
    windows.remove(id);
  }
}

TEST_F(TargetCommands, ModellingProgramsComeFirstInEnumerationOrder) {
  // The window system lists the newest window first: Blender is enumerated
  // after the two browser windows.
  FakeWindow blender;
  blender.pid = BLENDER_PID;
  blender.class_name = "GHOST_WindowClass";
  blender.title = "Blender [/home/u/house.blend]";
  blender.rect = {0, 0, 1920, 1080};
  const auto b = windows.add(blender);
  const auto second = windows.add(browser("Second"));
  const auto first = windows.add(browser("First"));
  ASSERT_EQ(windows.top_level_windows(), (std::vector<platform::WindowId>{first, second, b}));

  // Each entry is the target record in its declared key order.
  const std::string text = call("targets").value();
  const std::string blender_record =
      target_info_json(label_target(describe_window(windows, b, std::nullopt))).dump();
  EXPECT_EQ(text.rfind("[" + blender_record + ",", 0), 0u) << text;
  const json reply = json::parse(text);
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[0]["app"], "blender");
  EXPECT_EQ(reply[1]["hwnd"], first);
  EXPECT_EQ(reply[2]["hwnd"], second);
  EXPECT_EQ(reply[1]["app"], "other");
}

TEST_F(TargetCommands, PinTargetStoresTheHandleAsGiven) {
  struct Case {
    const char* args;
    std::optional<WindowId> pinned;
  };
  const Case cases[] = {
      {R"({"hwnd":4242})", 4242},
      {"{}", std::nullopt},
      {R"({"hwnd":-5})", -5},  // no such window: stored anyway
      {R"({"hwnd":null})", std::nullopt},
      {R"({"hwnd":9223372036854775807})", INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto reply = call("pin_target", json::parse(c.args));
    ASSERT_TRUE(reply.ok()) << reply.error_text();
    EXPECT_EQ(reply.value(), "null");
    EXPECT_EQ(is_pinned(*state.tracker), c.pinned);
  }
}

}  // namespace
}  // namespace kavelo
