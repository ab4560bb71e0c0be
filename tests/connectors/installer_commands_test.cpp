// The installer's commands as the page calls them, through the dispatcher,
// over the Linux folder layout.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "platform/fake/fake_known_folders.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Each test gets its own folder made by mkdtemp, with the fake folder layout rooted there and
// wired into the app state that the dispatcher reads.
class InstallerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX of the template in place through data(); a null return
    // fails setup, so no test runs against a shared folder.
    std::string tmpl = (fs::temp_directory_path() / "kavelo-installer-cmd-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    top = tmpl;
    folders = fake::FakeKnownFolders(top);
    state.platform.folders = &folders;
  }
  void TearDown() override { fs::remove_all(top); }

  // Sends a command named as the page names it, with "main" as its first field, and keeps whatever
  // the callback hands back; a command that is handled but never answers comes back as a "no
  // answer" error.
  Result<std::string> call(const std::string& name, json args) {
    std::optional<Result<std::string>> reply;
    bool handled = dispatch_command(state, {"main", name, std::move(args)},
                                    [&](Result<std::string> r) { reply = std::move(r); });
    EXPECT_TRUE(handled);
    if (!reply) return make_error("no answer");
    return *reply;
  }

  fs::path top;
  // Declared before state, so it is destroyed after it; state keeps a pointer to this member.
  fake::FakeKnownFolders folders;
  AppState state;
};

TEST_F(InstallerCommandsTest, StatusRemoveAndArgumentsThroughTheDispatcher) {
  // Blender keeps its user folders under the configuration folder here.
  fs::create_directories(top / "roaming/blender/3.4/scripts/startup");
  fs::create_directories(top / "roaming/blender/2.93");
  std::ofstream(top / "roaming/blender/3.4/scripts/startup/kavelo_connector.py") << "#";

  auto status = call("connectors_status", json::object());
  ASSERT_TRUE(status.ok()) << status.error_text();
  auto hosts = json::parse(*status);
  // The status lists five hosts, and only Blender has a found version under this layout.
  ASSERT_EQ(hosts.size(), 5u);
  for (const auto& host : hosts) {
    if (host["app"] == "blender") {
      EXPECT_EQ(host["versions"], json({"Blender 3.4"}));
      EXPECT_EQ(host["installed"], json({"Blender 3.4"}));
    } else {
      EXPECT_EQ(host["versions"], json::array()) << host["app"];
    }
  }

  // The Windows-only programs are not found here.
  auto rhino = call("connector_install", {{"name", "rhino"}});
  EXPECT_EQ(rhino.error_text(), "Rhino isn't installed on this PC (or hasn't been opened yet).");

  auto removed = call("connector_remove", {{"name", "blender"}});
  ASSERT_TRUE(removed.ok()) << removed.error_text();
  // A successful remove answers the JSON text "null", and a second remove of the same connector
  // answers the same.
  EXPECT_EQ(*removed, "null");
  EXPECT_FALSE(fs::exists(top / "roaming/blender/3.4/scripts/startup/kavelo_connector.py"));
  EXPECT_EQ(call("connector_remove", {{"name", "blender"}}).value(), "null");

  // The body never runs without its argument.
  EXPECT_TRUE(call("connector_install", json::object())
                  .error_text()
                  .starts_with("invalid args `name` for command `connector_install`: "));
}

}  // namespace
}  // namespace kavelo
