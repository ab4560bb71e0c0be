// The program's link: hub.json in the data folder, the frame from the
// settings, and connector images without a job becoming sources.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/program_services.h"
#include "app/runtime.h"
#include "app/app_state.h"
#include "base/test_dir.h"
#include "capture/image.h"
#include "capture/image_jpeg.h"
#include "hub/hub_file.h"
#include "hub/link.h"
#include "hub/link_client.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"

namespace kavelo::test {
namespace {

// Each test gets its own data folder, "roaming" inside a temporary folder, then starts a link over
// the state and publishes it through state.link so the commands and the capture route can find it.
// TearDown stops it.
class ProgramLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.roaming = dir.path() / "roaming";
    state.platform.app = &app;
    state.platform.folders = &folders;
    state.runtime = &runtime;
    auto started = start_link(state, 0, 0);
    ASSERT_TRUE(started.ok()) << started.error_text();
    link = *started;
    state.link.set(link);
  }
  void TearDown() override {
    // link stays null if SetUp stopped at its assertion before assigning it.
    if (link) stop_link(*link);
  }

  HttpResult post(std::string_view target, std::string_view body) {
    // Every request carries this run's token in the X-Kavelo-Token header.
    return send_request(link->port, "POST", target, {{"X-Kavelo-Token", link->token}}, body);
  }

  kavelo::testing::TestDir dir;
  fake_backend::FakeKnownFolders folders;
  fake_backend::FakeAppHandle app;
  Runtime runtime;  // outlives the links, which are stopped first
  AppState state;
  std::shared_ptr<Link> link;
};

// Binary mode keeps line endings as written, so the exact-text comparison below sees the file byte
// for byte.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(ProgramLinkTest, HubFileNamesThisRunOwnerOnly) {
  const auto path = hub_file_path(state.platform.folders);
  // The hub file sits in a Kavelo folder under the roaming folder the fake hands out.
  EXPECT_EQ(path, dir.path() / "roaming" / "Kavelo" / "hub.json");
#if defined(_WIN32)
  const int pid = ::_getpid();
#else
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only owner read and write: 0600 in octal.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const int pid = ::getpid();
#endif
  // The file is pretty-printed with two-space indents and keys in alphabetical order, and it names
  // this process's id, the link's port and token, and the version.
  EXPECT_EQ(read_text(path), "{\n  \"pid\": " + std::to_string(pid) + ",\n  \"port\": " +
                                 std::to_string(link->port) + ",\n  \"token\": \"" + link->token +
                                 "\",\n  \"version\": \"2.0.1\"\n}");
  // The token is 48 lower-case hexadecimal characters.
  EXPECT_TRUE(std::regex_match(link->token, std::regex("[0-9a-f]{48}")));

  // A second start draws another token and overwrites the file.
  auto second = start_link(state, 0, 0);
  ASSERT_TRUE(second.ok());
  // Each start draws a fresh token, and the file is rewritten with it.
  EXPECT_NE((*second)->token, link->token);
  EXPECT_NE(read_text(path).find((*second)->token), std::string::npos);
  // The second link is stopped here, because TearDown stops only the fixture's link.
  stop_link(**second);

  // After deletion the hub file is gone from disk.
  delete_hub_file(state.platform.folders);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ProgramLinkTest, FrameFollowsTheSettings) {
  const std::string hello = R"({"app":"blender","pid":1})";
  // With the default settings, 16:9 at a long edge of 2048 gives a height of 2048 * 9 / 16 = 1152,
  // the grid is hidden and no jobs are waiting.
  EXPECT_EQ(post("/v1/hello", hello).body,
            R"({"frame":{"aspect":"16:9","height":1152,"hideGrid":true,"width":2048},"jobs":[],"ok":true})");
  {
    // Settings change under their mutex while the link runs, and the next hello reflects them
    // without a restart.
    std::lock_guard lock(state.settings_mutex);
    state.settings.aspect = "4:5";
    state.settings.longEdge = 1000;
    state.settings.hideGrid = false;
  }
  // 4:5 with a long edge of 1000 makes the height the long side, so the width is 1000 * 4 / 5 =
  // 800.
  EXPECT_EQ(post("/v1/hello", hello).body,
            R"({"frame":{"aspect":"4:5","height":1000,"hideGrid":false,"width":800},"jobs":[],"ok":true})");
}

TEST_F(ProgramLinkTest, ImageWithoutAJobBecomesASource) {
  Image picture = make_image(300, 200, 3);
  auto jpeg = encode_jpeg(ImageView(picture.pixels.data(), 300, 200, 3), 90);
  ASSERT_TRUE(jpeg.ok());
  const std::string bytes(jpeg->begin(), jpeg->end());

  // The query names app "max", process 9, the view and the document. No job is pending, so the
  // image becomes a new source.
  auto r = post("/v1/capture?app=max&pid=9&view=Top&doc=Tower", bytes);
  EXPECT_EQ(r.status, 200);
  // The sources-changed event comes first, then capture-done.
  EXPECT_EQ(app.event_names(), (std::vector<std::string>{"sources-changed", "capture-done"}));
  const auto done = nlohmann::json::parse(app.events().back().payload);
  ASSERT_EQ(done["sources"].size(), 1u);
  EXPECT_TRUE(done["note"].is_null());
  const auto& src = done["sources"][0];
  // The connector's short name "max" is mapped to the id "3dsmax" and the label "3ds Max".
  EXPECT_EQ(src["app"], "3dsmax");
  EXPECT_EQ(src["appLabel"], "3ds Max");
  EXPECT_EQ(src["method"], "connector");
  EXPECT_EQ(src["view"], "Top");
  EXPECT_EQ(src["document"], "Tower");
  // The 300 by 200 picture comes back at 2048 by 1152, the frame size from the default settings.
  EXPECT_EQ(src["width"], 2048);
  EXPECT_EQ(src["height"], 1152);
  {
    std::lock_guard lock(state.sources_mutex);
    ASSERT_EQ(state.sources.size(), 1u);
    // The stored source and the announced one share their id.
    EXPECT_EQ(state.sources[0].id, src["id"]);
  }

  // Bytes that are no picture: refused, and nothing is announced.
  app.clear();
  // Bytes that do not decode are refused with status 400 and a JSON error body.
  r = post("/v1/capture?app=max&pid=9", "GIF89a not really");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"unreadable image"})");
  EXPECT_TRUE(app.events().empty());
  std::lock_guard lock(state.sources_mutex);
  // The refused upload left the source list unchanged.
  EXPECT_EQ(state.sources.size(), 1u);
}

TEST(RequireLink, AbsentUntilStarted) {
  AppState state;
  // A default-constructed state has no link, and require_link turns that into this user-facing
  // error.
  auto r = require_link(state.link);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "The local Kavelo link isn't running.");
}

}  // namespace
}  // namespace kavelo::test
