// The start-up hooks read the program's two files into the state, and the
// settings hooks write and announce them.
#include <gtest/gtest.h>

#include <fstream>

#include "app/state_files.h"
#include "app/app_state.h"
#include "base/atomic_file.h"
#include "base/source_json.h"
#include "base/test_dir.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "sources/data_dir.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"

namespace kavelo {
namespace {

TEST(StartupFiles, HooksLoadSaveAndAnnounceThroughTheDataFolder) {
  testing::TestDir dir;
  fake_backend::FakeKnownFolders folders(dir.path());
  fake_backend::FakeAppHandle app;
  AppState state;
  state.platform.folders = &folders;
  state.platform.app = &app;

  std::ofstream(settings_path(&folders)) << R"({"longEdge":100,"aspect":"3:2"})";
  Source kept;
  kept.id = "kept";
  kept.path = (captures_dir(&folders) / "kept.jpg").string();
  std::ofstream(kept.path) << "jpeg";
  Source gone = kept;
  gone.id = "gone";
  gone.path = (captures_dir(&folders) / "gone.jpg").string();
  ASSERT_TRUE(save_sources(&folders, {gone, kept}).ok());

  load_startup_settings(state);
  load_startup_sources(state);
  EXPECT_EQ(state.settings.longEdge, 1024u);
  EXPECT_EQ(state.settings.aspect, "3:2");
  ASSERT_EQ(state.sources.size(), 1u);
  EXPECT_EQ(state.sources[0].id, "kept");

  state.settings.prompt = "saved";
  save_settings_locked(state);
  flush_saves(state);
  EXPECT_EQ(read_file(settings_path(&folders)).value(), settings_file_text(state.settings));

  emit_settings_changed(state, state.settings);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].name, "settings-changed");
  EXPECT_EQ(app.events()[0].payload, settings_json(state.settings));
}

}  // namespace
}  // namespace kavelo
