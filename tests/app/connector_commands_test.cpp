// The installer's commands as the page calls them, through the dispatcher,
// over the Linux folder layout.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "base/test_dir.h"
#include "backends/fake/known_folders_fake.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Where Blender keeps its user folders under the roaming folder.
#if defined(_WIN32)
const fs::path kBlenderUser = "Blender Foundation/Blender";
#else
const fs::path kBlenderUser = "blender";
#endif

class InstallerCommandsTest : public ::testing::Test {
 protected:
  ::kavelo::testing::TestDir dir_;
  void SetUp() override {
    top = dir_.path();
    folders = fake_backend::FakeKnownFolders(top);
    state.platform.folders = &folders;
  }
  void TearDown() override { fs::remove_all(top); }

  Result<std::string> call(const std::string& name, json args) {
    std::optional<Result<std::string>> reply;
    bool handled = dispatch_command(state, {"main", name, std::move(args)},
                                    [&](Result<std::string> r) { reply = std::move(r); });
    EXPECT_TRUE(handled);
    if (!reply) return make_error("no answer");
    return *reply;
  }

  fs::path top;
  fake_backend::FakeKnownFolders folders;
  AppState state;
};

TEST_F(InstallerCommandsTest, StatusRemoveAndArgumentsThroughTheDispatcher) {
  const fs::path blender_user = top / "roaming" / kBlenderUser;
  fs::create_directories(blender_user / "3.4/scripts/startup");
  fs::create_directories(blender_user / "2.93");
  std::ofstream(blender_user / "3.4/scripts/startup/kavelo_connector.py") << "#";

  auto status = call("connectors_status", json::object());
  ASSERT_TRUE(status.ok()) << status.error_text();
  auto hosts = json::parse(*status);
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
  EXPECT_EQ(*removed, "null");
  EXPECT_FALSE(fs::exists(blender_user / "3.4/scripts/startup/kavelo_connector.py"));
  EXPECT_EQ(call("connector_remove", {{"name", "blender"}}).value(), "null");

  // The body never runs without its argument.
  EXPECT_TRUE(call("connector_install", json::object())
                  .error_text()
                  .starts_with("invalid args `name` for command `connector_install`: "));
}

}  // namespace
}  // namespace kavelo
