// settings.json and sources.json are written off the thread that changed
// them: a change never waits for the disk, and the file still ends with the
// last state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/settings_command.h"
#include "app/state_files.h"
#include "app/app_state.h"
#include "base/atomic_file.h"
#include "base/held_disk.h"
#include "base/source_json.h"
#include "base/test_dir.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"

namespace kavelo {
namespace {
namespace fs = std::filesystem;

struct Change {
  const char* name;
  fs::path (*file)(const platform::KnownFolders*);
  void (*make)(AppState& state, int n);
  std::string (*file_text)(AppState& state);  // what the file holds for the state
};

const Change CHANGES[] = {
    {"a settings change", settings_path,
     [](AppState& state, int n) {
       ASSERT_TRUE(set_settings(state, {{"prompt", "change " + std::to_string(n)}}).ok());
     },
     [](AppState& state) { return settings_file_text(state.settings); }},
    {"a new source", sources_path,
     [](AppState& state, int n) {
       Source s;
       s.id = "source-" + std::to_string(n);
       s.path = "/nowhere/" + s.id + ".jpg";
       s.method = "upload";
       add_sources(state, {s});
     },
     [](AppState& state) { return store_json(state.sources); }},
};

// Lets a held-up writer go on however the test ends, before the state (and
// its writers, which wait for their last write) goes.
struct ReleaseAtEnd {
  testing::HeldDisk& disk;
  ~ReleaseAtEnd() { disk.release(); }
};

// Makes the changes on a thread of their own while the disk is held; false
// when they did not come back (they are let finish all the same).
bool made_while_held(testing::HeldDisk& disk, const std::function<void()>& changes) {
  auto made = std::async(std::launch::async, changes);
  const bool returned = made.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) disk.release();
  made.get();
  return returned;
}

TEST(SavesOffTheCallingThread, ChangesReturnWhileTheFileWriterIsHeldUp) {
  for (const Change& c : CHANGES) {
    SCOPED_TRACE(c.name);
    testing::TestDir dir;
    fake_backend::FakeKnownFolders folders{dir.path()};
    fake_backend::FakeAppHandle app;
    testing::HeldDisk disk(
        [](const fs::path& path, std::string_view bytes) { return write_file_atomic(path, bytes); });
    AppState state(disk.writer());
    state.platform.app = &app;
    state.platform.folders = &folders;
    ReleaseAtEnd release{disk};
    const fs::path file = c.file(&folders);

    disk.hold();
    ASSERT_TRUE(made_while_held(disk, [&] { c.make(state, 1); })) << "a change waited for the file writer";
    ASSERT_FALSE(fs::exists(file)) << "saved on the calling thread";
    ASSERT_TRUE(disk.wait_for_writes_started(1)) << "the save never reached the file writer";

    // The writer is stuck in its first write; further changes come back at
    // once all the same.
    ASSERT_TRUE(made_while_held(disk, [&] {
      for (int n = 2; n <= 4; ++n) c.make(state, n);
    })) << "a change waited for the file writer";
    EXPECT_FALSE(fs::exists(file));

    disk.release();
    flush_saves(state);
    auto on_disk = read_file(file);
    ASSERT_TRUE(on_disk.ok()) << on_disk.error_text();
    EXPECT_EQ(on_disk.value(), c.file_text(state));
  }
}

}  // namespace
}  // namespace kavelo
