#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/commands/settings_command.h"
#include "app/windows.h"
#include "commands_fixture.h"

namespace kavelo {
namespace {

using json = nlohmann::json;

class SettingsCommands : public testing::CommandsTest {
 protected:
  // Puts the given settings keys into the state before the command runs.
  void start_with(const json& keys) {
    json value = settings_to_value(state.settings);
    for (const auto& [k, v] : keys.items()) value[k] = v;
    state.settings = settings_from_value(value).value();
  }
};

struct PatchCase {
  const char* name;
  const char* before;  // settings keys set first
  const char* patch;
  const char* expect;  // keys the reply (and the saved file) must hold; "" for an error
  const char* error;   // start of the error text; "" for success
};

const PatchCase PATCH_CASES[] = {
    {"null changes nothing", "{}", "null", "{}", ""},
    {"empty object changes nothing", "{}", "{}", "{}", ""},
    {"a number changes nothing", R"({"aspect":"3:2"})", "7", R"({"aspect":"3:2"})", ""},
    {"unknown keys are dropped", "{}", R"({"colour":"red","theme":"day"})", R"({"theme":"day"})", ""},
    {"longEdge as a string", "{}", R"({"longEdge":"2048"})", "", "invalid type: string \"2048\""},
    {"options out of range", "{}", R"({"options":300})", "", "invalid value: integer `300`"},
    {"small longEdge kept as given", "{}", R"({"longEdge":100})", R"({"longEdge":100})", ""},
    {"aspect outside the five", R"({"aspect":"4:3"})", R"({"aspect":"2:1"})", R"({"aspect":"4:3"})", ""},
    {"aspect with a trailing blank", R"({"aspect":"4:3"})", R"({"aspect":"16:9 "})", R"({"aspect":"4:3"})", ""},
    {"aspect remembered for the selected project", R"({"projectId":"P","projectName":"Villa"})",
     R"({"aspect":"1:1"})", R"({"aspect":"1:1","projectAspects":{"P":"1:1"}})", ""},
    {"aspect without a project is not remembered", "{}", R"({"aspect":"1:1"})",
     R"({"aspect":"1:1","projectAspects":{}})", ""},
    {"switching restores the project's aspect over the patched one",
     R"({"projectId":"P","projectAspects":{"Q":"9:16"}})", R"({"projectId":"Q","projectName":"Loft","aspect":"4:3"})",
     R"({"aspect":"9:16","projectId":"Q","projectName":"Loft","projectAspects":{"Q":"9:16"}})", ""},
    {"switching to a project without an entry keeps the aspect and stores nothing",
     R"({"projectId":"P","aspect":"3:2"})", R"({"projectId":"Q","aspect":"4:3"})",
     R"({"aspect":"4:3","projectId":"Q","projectAspects":{}})", ""},
    {"a remembered aspect outside the five is not restored", R"({"aspect":"3:2","projectAspects":{"Q":"2:1"}})",
     R"({"projectId":"Q"})", R"({"aspect":"3:2","projectId":"Q","projectAspects":{"Q":"2:1"}})", ""},
    {"unselecting the project leaves the aspects alone", R"({"projectId":"P","projectAspects":{"P":"1:1"}})",
     R"({"projectId":null,"aspect":"9:16"})", R"({"aspect":"9:16","projectId":null,"projectAspects":{"P":"1:1"}})",
     ""},
    {"an empty taught map forgets every frame",
     R"({"taught":{"blender":{"left":1,"top":2,"right":3,"bottom":4}}})", R"({"taught":{}})", R"({"taught":{}})",
     ""},
};

TEST_F(SettingsCommands, PatchTable) {
  for (const auto& c : PATCH_CASES) {
    SCOPED_TRACE(c.name);
    state.settings = Settings{};
    start_with(json::parse(c.before));
    const Settings before = state.settings;
    flush_saves(state);
    std::filesystem::remove(settings_path(&folders));
    app.clear();

    auto reply = call("set_settings", {{"patch", json::parse(c.patch)}});

    if (*c.error) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error_text().rfind(c.error, 0), 0u) << reply.error_text();
      EXPECT_EQ(state.settings, before);
      EXPECT_FALSE(saved_settings().has_value());
      EXPECT_TRUE(app.events().empty());
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.error_text();
    json expected = settings_to_value(before);
    const json changes = json::parse(c.expect);
    for (const auto& [k, v] : changes.items()) expected[k] = v;
    EXPECT_EQ(json::parse(reply.value()), expected);
    EXPECT_EQ(settings_to_value(state.settings), expected);
    ASSERT_TRUE(saved_settings().has_value());
    EXPECT_EQ(settings_to_value(*saved_settings()), expected);
    auto changed = events_named("settings-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload, reply.value());
  }
}

// Saves from several threads at once, as the page's calls and the tray's
// come: settings.json ends as the settings in memory.
TEST_F(SettingsCommands, ABurstOfSavesLeavesTheLastStateOnDisk) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        const json patch = t % 2 == 0 ? json{{"prompt", "thread " + std::to_string(t) + " save " + std::to_string(i)}}
                                      : json{{"options", 1 + (i % 4)}};
        EXPECT_TRUE(set_settings(state, patch).ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto saved = saved_settings();
  ASSERT_TRUE(saved.has_value());
  std::lock_guard lock(state.settings_mutex);
  EXPECT_EQ(*saved, state.settings);
}

TEST_F(SettingsCommands, ReplyIsTheSettingsRecordInDeclaredOrder) {
  auto reply = call("set_settings", {{"patch", json::object()}});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.value(), settings_json(Settings{}));
  EXPECT_EQ(reply.value().rfind(R"({"aspect":"16:9","longEdge":2048,)", 0), 0u) << reply.value();
}

struct HotkeyCase {
  const char* name;
  const char* hotkey;
  bool taken;              // another program holds Ctrl+Shift+K
  const char* registered;  // the one shortcut registered afterwards, "" for none, "-" for untouched
  const char* kept;        // the hotkey of the settings afterwards
  const char* error;
};

// A refused shortcut leaves the old one registered and named in the settings.
const HotkeyCase HOTKEY_CASES[] = {
    {"same hotkey registers nothing", "Ctrl+Alt+G", false, "-", "Ctrl+Alt+G", ""},
    {"a new hotkey replaces the old", "Ctrl+Shift+K", false, "K", "Ctrl+Shift+K", ""},
    {"empty removes every shortcut", "", false, "", "", ""},
    {"one that another program holds", "Ctrl+Shift+K", true, "G", "Ctrl+Alt+G",
     "Couldn't use Ctrl+Shift+K as the capture shortcut: another program already uses this shortcut"},
    {"one that cannot be read", "Ctrl+", false, "-", "Ctrl+Alt+G", "Couldn't use Ctrl+ as the capture shortcut: "},
    {"a character the parser has no key for", "Ctrl+Shift+:", false, "-", "Ctrl+Alt+G",
     "Couldn't use Ctrl+Shift+: as the capture shortcut: unknown key :"},
};

TEST_F(SettingsCommands, HotkeyTable) {
  const platform::Hotkey old_key{true, true, false, false, "G"};
  for (const auto& c : HOTKEY_CASES) {
    SCOPED_TRACE(c.name);
    state.settings = Settings{};
    (void)shortcuts.unregister_all();
    ASSERT_TRUE(shortcuts.register_hotkey(old_key).ok());
    shortcuts.taken.clear();
    if (c.taken) shortcuts.taken.push_back({true, false, true, false, "K"});
    app.clear();

    // The patch also turns the capture bar off: after a failed shortcut the
    // bar keeps its state.
    set_minibar_visible(state, true);
    auto reply = call("set_settings", {{"patch", {{"hotkey", c.hotkey}, {"miniBar", false}}}});

    // Kept in memory and saved alike; the rest of the patch is saved either way.
    EXPECT_EQ(state.settings.hotkey, c.kept);
    ASSERT_TRUE(saved_settings().has_value());
    EXPECT_EQ(saved_settings()->hotkey, c.kept);
    EXPECT_FALSE(saved_settings()->miniBar);

    auto now = shortcuts.registered();
    if (std::string(c.registered) == "-") {
      EXPECT_EQ(now, std::vector<platform::Hotkey>{old_key});
    } else if (*c.registered) {
      ASSERT_EQ(now.size(), 1u);
      EXPECT_EQ(now[0].key, c.registered);
    } else {
      EXPECT_TRUE(now.empty());
    }

    if (*c.error) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error_text().rfind(c.error, 0), 0u) << reply.error_text();
      EXPECT_TRUE(app.events().empty());
      EXPECT_TRUE(shell.window(MINIBAR_WINDOW)->visible);
    } else {
      ASSERT_TRUE(reply.ok()) << reply.error_text();
      EXPECT_EQ(events_named("settings-changed").size(), 1u);
      EXPECT_FALSE(shell.window(MINIBAR_WINDOW)->visible);
    }
  }
}

TEST_F(SettingsCommands, MiniBarSwitchShowsAndHidesTheCaptureBar) {
  // Never created: turning it on creates it, shown.
  state.settings.miniBar = false;
  ok("set_settings", {{"patch", {{"miniBar", true}}}});
  ASSERT_TRUE(shell.window(MINIBAR_WINDOW).has_value());
  EXPECT_TRUE(shell.window(MINIBAR_WINDOW)->visible);

  ok("set_settings", {{"patch", {{"miniBar", false}}}});
  EXPECT_FALSE(shell.window(MINIBAR_WINDOW)->visible);

  // Unchanged switch: the window is not touched.
  const auto ops = shell.operations().size();
  ok("set_settings", {{"patch", {{"miniBar", false}, {"theme", "day"}}}});
  EXPECT_EQ(shell.operations().size(), ops);
}

TEST_F(SettingsCommands, HideMinibarTurnsTheSwitchOffSavesAndAnnounces) {
  for (bool created : {false, true}) {
    SCOPED_TRACE(created ? "bar shown" : "bar never created");
    state.settings = Settings{};
    if (created) set_minibar_visible(state, true);
    app.clear();

    auto reply = call("hide_minibar");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), "null");
    EXPECT_FALSE(state.settings.miniBar);
    ASSERT_TRUE(saved_settings().has_value());
    EXPECT_FALSE(saved_settings()->miniBar);
    auto changed = events_named("settings-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload, settings_json(state.settings));
    EXPECT_EQ(shell.window(MINIBAR_WINDOW).has_value(), created);
    if (created) {
      EXPECT_FALSE(shell.window(MINIBAR_WINDOW)->visible);
    }
  }
}

}  // namespace
}  // namespace kavelo
