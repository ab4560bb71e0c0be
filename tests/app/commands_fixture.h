#pragma once
// An application state wired to the platform fakes, and a way to call a
// synchronous command through the dispatcher as the page does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/app_state.h"
#include "base/atomic_file.h"
#include "base/test_dir.h"
#include "capture/tracker.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "backends/fake/shortcut_fake.h"
#include "backends/fake/window_shell_fake.h"
#include "backends/fake/window_system_fake.h"
#include "sources/settings_file.h"

namespace kavelo::testing {

// The pid the fixtures give the Blender window they put in front.
inline constexpr std::uint32_t BLENDER_PID = 100;

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    state.tracker = std::make_shared<TrackerState>();
    state.platform.app = &app;
    state.platform.folders = &folders;
    state.platform.windows = &windows;
    state.platform.shell = &shell;
    state.platform.shortcuts = &shortcuts;
    state.platform.urls = &urls;
  }

  // Calls a synchronous command; the dispatcher answers before it returns.
  Result<std::string> call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    std::optional<Result<std::string>> reply;
    int answers = 0;
    const bool handled = dispatch_command(state, {"main", name, args}, [&](Result<std::string> r) {
      ++answers;
      reply = std::move(r);
    });
    EXPECT_TRUE(handled) << name;
    EXPECT_EQ(answers, 1) << name;
    if (!reply) return make_error("no answer");
    return std::move(*reply);
  }

  // The reply parsed, failing the test on an error reply.
  nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error_text());
    return r.ok() ? nlohmann::json::parse(r.value()) : nlohmann::json();
  }

  std::vector<fake_backend::FakeAppHandle::Event> events_named(const std::string& name) const {
    std::vector<fake_backend::FakeAppHandle::Event> out;
    for (auto& e : app.events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }

  // settings.json as it stands on disk once the saves so far are written, or
  // none when it was never written.
  std::optional<Settings> saved_settings() {
    flush_saves(state);
    auto text = read_file(settings_path(&folders));
    if (!text) return std::nullopt;
    auto s = settings_from_text(text.value());
    return s ? std::optional<Settings>(s.value()) : std::nullopt;
  }

  TestDir dir;
  fake_backend::FakeKnownFolders folders{dir.path()};
  fake_backend::FakeAppHandle app;
  fake_backend::FakeWindowSystem windows;
  fake_backend::FakeWindowShell shell;
  fake_backend::FakeShortcuts shortcuts;
  fake_backend::FakeUrlOpener urls;
  AppState state;
};

}  // namespace kavelo::testing
