// The set-up hook, the tray menu, the capture shortcut and the two windows,
// over the fake shell, tray and shortcut service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/hotkey.h"
#include "app/runtime.h"
#include "app/setup.h"
#include "app/startup.h"
#include "app/windows.h"
#include "base/atomic_file.h"
#include "base/test_dir.h"
#include "hub/hub_file.h"
#include "hub/link.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "backends/fake/shortcut_fake.h"
#include "backends/fake/window_shell_fake.h"
#include "sources/settings_file.h"
#include "support/test_paths.h"

namespace kavelo {
namespace {

using platform::Hotkey;

TEST(Hotkey, ParsesTheRecorderFormAndCommonSpellings) {
  struct Case {
    const char* text;
    Hotkey expected;
  };
  const Case cases[] = {
      {"Ctrl+Alt+G", {true, true, false, false, "G"}},
      {"ctrl+alt+g", {true, true, false, false, "G"}},
      {"Alt+Ctrl+G", {true, true, false, false, "G"}},
      {"Ctrl+Shift+5", {true, false, true, false, "5"}},
      {"Shift+F5", {false, false, true, false, "F5"}},
      {"Ctrl+Alt+Shift+ArrowUp", {true, true, true, false, "ArrowUp"}},
      {"Ctrl+-", {true, false, false, false, "-"}},
      {"Ctrl++", {true, false, false, false, "+"}},
      {"Ctrl+ ", {true, false, false, false, "Space"}},
      {"Alt+KeyQ", {false, true, false, false, "Q"}},
      {"F24", {false, false, false, false, "F24"}},
      {"Super+PageDown", {false, false, false, true, "PageDown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto hk = parse_hotkey(c.text);
    ASSERT_TRUE(hk.ok()) << hk.error_text();
    EXPECT_EQ(*hk, c.expected);
  }
}

// Every key the page's shortcut recorder can name (its table, shared with
// the page) reads back as that key, with any modifiers; the X11 grab of the
// same table is checked on a real display (shell.shortcut_keys_grab).
TEST(Hotkey, ParsesEveryKeyTheRecorderNames) {
  std::ifstream in(kavelo::testing::source_dir() / "ui" / "src" / "settings" / "shortcut-keys.json");
  ASSERT_TRUE(in) << "the recorder's key table is missing";
  auto table = nlohmann::json::parse(in);
  ASSERT_GT(table.size(), 60u);
  for (const auto& entry : table) {
    const std::string name = entry.at(1).get<std::string>();
    for (const char* mods : {"Ctrl+Alt+", "Ctrl+Shift+", "Alt+Shift+", "Ctrl+Alt+Shift+"}) {
      const std::string text = mods + name;
      SCOPED_TRACE(text);
      auto hk = parse_hotkey(text);
      ASSERT_TRUE(hk.ok()) << hk.error_text();
      EXPECT_EQ(hk->key, name);
      EXPECT_EQ(hotkey_text(*hk), text);
    }
  }
}

TEST(Hotkey, RejectsMalformedTextsWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"Ctrl+Alt", "no key after the modifiers in Ctrl+Alt"},
      {"Ctrl+Alt+", "no key after the last +"},
      {"Ctrl+G+H", "G is not a modifier (Ctrl, Alt, Shift or Super)"},
      {"Ctrl+Ctrl+G", "Ctrl is given twice"},
      {"Ctrl+Alt+F25", "unknown key F25"},
      {"Hyper+G", "Hyper is not a modifier (Ctrl, Alt, Shift or Super)"},
      {"Ctrl+Gee", "unknown key Gee"},
      {" Ctrl+Alt+G", " Ctrl is not a modifier (Ctrl, Alt, Shift or Super)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto hk = parse_hotkey(c.text);
    ASSERT_FALSE(hk.ok());
    EXPECT_EQ(hk.error_text(), c.reason);
  }
}

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    state.platform.shell = &shell;
    state.platform.shortcuts = &shortcuts;
    state.platform.tray = &tray;
    state.runtime = &runtime;
    state.link_first_port = state.link_last_port = 0;  // a port of the system's choice
    platform::WindowConfig main;
    main.label = "main";
    (void)shell.create_window(main);
  }
  ~ShellTest() override {
    if (auto link = state.link.get()) stop_link(*link);
  }
  testing::TestDir dir;
  fake_backend::FakeKnownFolders folders{dir.path()};
  fake_backend::FakeAppHandle app;
  fake_backend::FakeWindowShell shell;
  fake_backend::FakeShortcuts shortcuts;
  fake_backend::FakeTray tray;
  AppState state;
  Runtime runtime;

  std::vector<std::string> ops_since(std::size_t n) {
    auto ops = shell.operations();
    return {ops.begin() + static_cast<long>(n), ops.end()};
  }
};

TEST_F(ShellTest, RegisterHotkeyReplacesTheShortcutAndReportsFailures) {
  const Hotkey g{true, true, false, false, "G"};
  const Hotkey k{true, false, true, false, "K"};
  ASSERT_TRUE(register_hotkey(state, "Ctrl+Alt+G").ok());
  EXPECT_EQ(shortcuts.registered(), std::vector<Hotkey>{g});

  ASSERT_TRUE(register_hotkey(state, "Ctrl+Shift+K").ok());
  EXPECT_EQ(shortcuts.registered(), std::vector<Hotkey>{k});

  // Blank, Unicode blanks too: success, and nothing stays registered.
  for (const char* blank : {"  \t", "\u00a0\u3000 "}) {
    ASSERT_TRUE(register_hotkey(state, "Ctrl+Alt+G").ok());
    ASSERT_TRUE(register_hotkey(state, blank).ok()) << blank;
    EXPECT_TRUE(shortcuts.registered().empty()) << blank;
  }

  // Failures name the text as typed and leave the previous shortcut
  // registered: one that cannot be read never touches it, one that is
  // refused puts it back.
  ASSERT_TRUE(register_hotkey(state, "Ctrl+Alt+G").ok());
  Status bad = register_hotkey(state, "Ctrl+Alt", "Ctrl+Alt+G");
  EXPECT_EQ(bad.error_text(), "Couldn't use Ctrl+Alt as the capture shortcut: no key after the modifiers in Ctrl+Alt");
  EXPECT_EQ(shortcuts.registered(), std::vector<Hotkey>{g});

  shortcuts.taken = {k};
  Status held = register_hotkey(state, "Ctrl+Shift+K", "Ctrl+Alt+G");
  EXPECT_EQ(held.error_text(),
            "Couldn't use Ctrl+Shift+K as the capture shortcut: another program already uses this shortcut");
  EXPECT_EQ(shortcuts.registered(), std::vector<Hotkey>{g});

  // At start-up there is no previous one to keep.
  (void)shortcuts.unregister_all();
  EXPECT_FALSE(register_hotkey(state, "Ctrl+Shift+K").ok());
  EXPECT_TRUE(shortcuts.registered().empty());
}

TEST(MinibarPosition, TopCentreOfTheMonitorInLogicalPixels) {
  struct Case {
    Rect bounds;
    float scale;
    double x, y;
  };
  const Case cases[] = {
      {{0, 0, 2560, 1440}, 1.5f, 694.333333, 6},
      {{0, 0, 1920, 1080}, 1.0f, 801, 6},
      {{-1920, -200, 0, 880}, 1.0f, -1119, -194},
      {{0, 0, 3840, 2160}, 2.0f, 801, 6},
  };
  for (const auto& c : cases) {
    platform::Monitor m;
    m.bounds = c.bounds;
    m.scale = c.scale;
    LogicalPoint p = minibar_position(m);
    EXPECT_NEAR(p.x, c.x, 0.005);
    EXPECT_DOUBLE_EQ(p.y, c.y);
  }
}

TEST_F(ShellTest, MinibarIsCreatedOnceOnThePrimaryMonitorAndOnlyShownOrHiddenAfterwards) {
  // The primary monitor need not hold the screen's origin (X11 lets the user
  // pick any output): the bar still goes to the primary one.
  platform::Monitor origin{{0, 0, 1920, 1080}, {}, 1.0f, false};
  platform::Monitor primary{{1920, 0, 4480, 1440}, {}, 1.5f, true};
  shell.monitors = {origin, primary};

  std::size_t n = shell.operations().size();
  set_minibar_visible(state, false);  // never created: nothing happens
  EXPECT_FALSE(shell.has_window("minibar"));
  EXPECT_TRUE(ops_since(n).empty());

  set_minibar_visible(state, true);
  auto bar = shell.window("minibar");
  ASSERT_TRUE(bar);
  const auto& c = bar->config;
  EXPECT_EQ(c.page, "index.html?view=minibar");
  EXPECT_EQ(c.title, "Kavelo capture");
  EXPECT_EQ(c.width, 318);
  EXPECT_EQ(c.height, 46);
  EXPECT_FALSE(c.resizable);
  EXPECT_FALSE(c.decorations);
  EXPECT_TRUE(c.transparent);
  EXPECT_FALSE(c.shadow);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_TRUE(c.skip_taskbar);
  EXPECT_FALSE(c.focused);
  EXPECT_TRUE(c.visible);
  ASSERT_TRUE(c.x && c.y);
  EXPECT_NEAR(*c.x, 1280 + 694.33, 0.005);
  EXPECT_EQ(*c.y, 6);

  n = shell.operations().size();
  set_minibar_visible(state, false);
  set_minibar_visible(state, true);
  EXPECT_EQ(ops_since(n), (std::vector<std::string>{"hide minibar", "show minibar"}));

  // Without any monitor the system places the bar.
  fake_backend::FakeWindowShell bare;
  AppState other;
  other.platform.shell = &bare;
  set_minibar_visible(other, true);
  ASSERT_TRUE(bare.window("minibar"));
  EXPECT_FALSE(bare.window("minibar")->config.x.has_value());
}

TEST_F(ShellTest, SetupBuildsTheTrayAndKeepsTheMainWindowOnClose) {
  state.settings.miniBar = false;
  state.settings.hotkey = "Ctrl+Alt+G";
  ASSERT_TRUE(setup_app(state, {1, 2, 3}).ok());

  ASSERT_TRUE(tray.config);
  EXPECT_EQ(tray.config->id, "kavelo");
  EXPECT_EQ(tray.config->tooltip, "Kavelo \xE2\x80\x94 Ctrl+Alt+G captures the view you're working in");
  EXPECT_EQ(tray.config->tooltip.size(), 57u);
  EXPECT_EQ(tray.config->icon_png, (std::vector<std::uint8_t>{1, 2, 3}));
  const auto& m = tray.config->menu;
  ASSERT_EQ(m.size(), 5u);
  using K = platform::TrayItem::Kind;
  const std::pair<const char*, const char*> texts[] = {
      {"capture", "Capture view"}, {"show", "Open Kavelo"}, {"minibar", "Mini capture bar"}, {"", ""},
      {"quit", "Quit Kavelo"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(m[i].id, texts[i].first);
    EXPECT_EQ(m[i].text, texts[i].second);
    EXPECT_TRUE(m[i].enabled);
  }
  EXPECT_EQ(m[2].kind, K::Check);
  EXPECT_FALSE(m[2].checked);
  EXPECT_EQ(m[3].kind, K::Separator);

  EXPECT_FALSE(shell.has_window("minibar"));
  EXPECT_EQ(shortcuts.registered().size(), 1u);

  // Closing hides; the window stays and comes back, un-minimised and focused.
  EXPECT_FALSE(shell.request_close("main"));
  ASSERT_TRUE(shell.window("main"));
  EXPECT_FALSE(shell.window("main")->visible);
  shell.minimize("main");
  std::size_t n = shell.operations().size();
  tray.pick("show");
  EXPECT_EQ(ops_since(n), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_FALSE(shell.window("main")->minimized);

  // Only the release of a left click reveals.
  (void)shell.hide("main");
  tray.icon(platform::TrayIconEvent::Other);
  EXPECT_FALSE(shell.window("main")->visible);
  tray.icon(platform::TrayIconEvent::LeftClickUp);
  EXPECT_TRUE(shell.window("main")->visible);

  // A second launch reveals too.
  (void)shell.hide("main");
  on_second_instance(state, {"--x"}, "/");
  EXPECT_TRUE(shell.window("main")->visible);

  tray.pick("nonsense");
  EXPECT_FALSE(shell.quit_code());
  tray.pick("quit");
  EXPECT_EQ(shell.quit_code(), 0);
}

TEST_F(ShellTest, WithoutATrayHostClosingTheMainWindowQuits) {
  ASSERT_TRUE(setup_app(state, {}).ok());
  tray.host = false;
  EXPECT_FALSE(shell.request_close("main"));  // the window is kept while the loop ends
  EXPECT_EQ(shell.quit_code(), 0);
}

// However the loop ends, the tray icon and hub.json do not outlive it: a
// host may keep showing an icon whose program is gone, and connectors would
// knock at a link that is gone.
TEST(ShellWayOut, EveryWayOutTakesTheTrayIconAndTheHubFileAway) {
  struct Case {
    const char* name;
    std::function<void(fake_backend::FakeWindowShell&, fake_backend::FakeTray&)> while_running;
    int code;
  };
  const Case cases[] = {
      {"Quit Kavelo", [](fake_backend::FakeWindowShell&, fake_backend::FakeTray& tray) { tray.pick("quit"); }, 0},
      {"closing the main window without a tray host",
       [](fake_backend::FakeWindowShell& shell, fake_backend::FakeTray& tray) {
         tray.host = false;
         shell.request_close("main");
       },
       0},
      {"the shell ends the loop itself (its web view failed to start)",
       [](fake_backend::FakeWindowShell& shell, fake_backend::FakeTray&) { shell.quit(1); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestDir dir;
    fake_backend::FakeKnownFolders folders{dir.path()};
    fake_backend::FakeWindowShell shell;
    fake_backend::FakeShortcuts shortcuts;
    fake_backend::FakeTray tray;
    Runtime runtime;
    AppState state;
    state.platform.folders = &folders;
    state.platform.shell = &shell;
    state.platform.shortcuts = &shortcuts;
    state.platform.tray = &tray;
    state.runtime = &runtime;
    state.link_first_port = state.link_last_port = 0;
    platform::WindowConfig main;
    main.label = "main";
    (void)shell.create_window(main);

    bool running = false;
    shell.while_running = [&] {
      running = tray.config.has_value() && std::filesystem::exists(hub_file_path(state.platform.folders)) && !tray.removed;
      c.while_running(shell, tray);
    };
    EXPECT_EQ(run_shell(state, build_app_context({})), c.code);
    EXPECT_TRUE(running) << "the icon and hub.json are there while the loop runs";
    EXPECT_TRUE(tray.removed);
    EXPECT_FALSE(std::filesystem::exists(hub_file_path(state.platform.folders)));
    if (auto link = state.link.get()) stop_link(*link);
  }
}

TEST_F(ShellTest, SetupGoesOnWithoutAShortcutButFailsWithoutATray) {
  state.settings.miniBar = true;
  shortcuts.taken = {Hotkey{true, true, false, false, "G"}};
  ASSERT_TRUE(setup_app(state, {}).ok());
  EXPECT_TRUE(shortcuts.registered().empty());
  ASSERT_TRUE(tray.config);
  EXPECT_TRUE(tray.config->menu[2].checked);
  EXPECT_TRUE(shell.has_window("minibar"));

  fake_backend::FakeTray broken;
  broken.fail = true;
  AppState other;
  other.runtime = &runtime;
  other.platform.tray = &broken;
  other.link_first_port = other.link_last_port = 0;
  EXPECT_FALSE(setup_app(other, {}).ok());
  if (auto link = other.link.get()) stop_link(*link);
}

TEST_F(ShellTest, MiniBarTrayItemFlipsTheSettingAndTheBar) {
  state.platform.folders = &folders;
  state.platform.app = &app;
  state.settings.miniBar = false;
  ASSERT_TRUE(setup_app(state, {}).ok());
  for (bool expected : {true, false}) {
    SCOPED_TRACE(expected);
    app.clear();
    tray.pick("minibar");
    EXPECT_EQ(state.settings.miniBar, expected);
    ASSERT_TRUE(shell.window("minibar"));
    EXPECT_EQ(shell.window("minibar")->visible, expected);
    // Saved, and announced to the pages with the new value.
    flush_saves(state);
    auto saved = read_file(settings_path(&folders));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, settings_file_text(state.settings));
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].name, "settings-changed");
    EXPECT_EQ(app.events()[0].payload, settings_json(state.settings));
  }
}

}  // namespace
}  // namespace kavelo
