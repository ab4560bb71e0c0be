#include <gtest/gtest.h>

#include "api/api_client.h"
#include "app/commands/state_commands.h"
#include "app/commands/target_commands.h"
#include "base/source_json.h"
#include "commands_fixture.h"
#include "hub/link.h"

namespace kavelo {
namespace {

using json = nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

using testing::BLENDER_PID;

class StateCommands : public testing::CommandsTest {
 protected:
  StateCommands() {
    windows.set_own_pid(7);
    windows.set_process_path(BLENDER_PID, "/usr/bin/blender");
    windows.set_process_path(300, "/usr/bin/gimp");
    fake_backend::FakeWindow w;
    w.pid = BLENDER_PID;
    w.class_name = "GHOST_WindowClass";
    w.title = "Blender [/home/u/house.blend]";
    blender = windows.add(w);
    w.pid = 300;
    w.class_name = "Gimp";
    w.title = "GNU Image Manipulation Program";
    gimp = windows.add(w);
    api::ApiClientOptions options;
    options.service.base_url = "https://127.0.0.1:9";
    state.api = ApiClient::create(std::move(options)).value();
  }

  std::shared_ptr<Link> start_link() {
    auto link = std::make_shared<Link>();
    state.link.set(link);
    return link;
  }

  static void add_live(Link& link, const std::string& app, std::uint32_t pid, milliseconds ago,
                       std::optional<std::string> document = std::nullopt) {
    LiveConnector c;
    c.app = app;
    c.pid = pid;
    c.version = "1.4.0";
    c.hostVersion = "3.4.1";
    c.document = std::move(document);
    c.lastSeen = steady_clock::now() - ago;
    link.live[connector_key(app, pid)] = c;
  }

  WindowId blender = 0;
  WindowId gimp = 0;
};

TEST_F(StateCommands, SignInFromOneLookAtTheCredentials) {
  struct Case {
    const char* name;
    std::optional<api::Creds> creds;
    bool signed_in;
    json kind;
  };
  const Case cases[] = {
      {"none", std::nullopt, false, nullptr},
      {"api key", api::ApikeyCreds{"kvl_abc"}, true, "apikey"},
      {"browser tokens", api::OauthCreds{"a", "r", 123}, true, "oauth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::store_credentials(*state.api, c.creds);
    const json reply = ok("app_state");
    EXPECT_EQ(reply["signedIn"], c.signed_in);
    EXPECT_EQ(reply["authKind"], c.kind);
  }
  // No service client at all: signed out.
  state.api.reset();
  EXPECT_EQ(ok("app_state")["signedIn"], false);
}

TEST_F(StateCommands, AppStateRecordInDeclaredOrder) {
  Source s;
  s.id = "s1";
  s.path = "/tmp/s1.jpg";
  s.app = "blender";
  state.sources = {s};
  state.settings.aspect = "4:3";

  const std::string text = call("app_state").value();
  const std::string expected = R"({"version":"2.0.1","signedIn":false,"authKind":null,"settings":)" +
                               settings_json(state.settings) + R"(,"sources":)" + sources_json(state.sources) +
                               R"(,"target":null,"pinned":null,"liveConnectors":[]})";
  EXPECT_EQ(text, expected);

  // With a pinned window: the target record in its own order, the handle as
  // a plain integer.
  set_pinned_target(*state.tracker, blender);
  const std::string pinned = call("app_state").value();
  const std::string target =
      target_info_json(label_target(describe_window(windows, blender, std::nullopt))).dump();
  EXPECT_NE(pinned.find(R"("target":)" + target + R"(,"pinned":)" + std::to_string(blender) + ","),
            std::string::npos)
      << pinned;
}

TEST_F(StateCommands, LiveConnectorsAreThoseHeardFromWithinFiveWholeSeconds) {
  // The link not running: none, even with a target whose program runs one.
  set_pinned_target(*state.tracker, blender);
  EXPECT_EQ(ok("app_state")["liveConnectors"], json::array());
  EXPECT_EQ(ok("current_target")["connector"], nullptr);

  auto link = start_link();
  add_live(*link, "blender", BLENDER_PID, milliseconds(5900), "house.blend");
  add_live(*link, "rhino", 42, milliseconds(6000));
  add_live(*link, "sketchup", 43, milliseconds(0));

  const std::string text = call("app_state").value();
  const json live = json::parse(text)["liveConnectors"];
  ASSERT_EQ(live.size(), 2u);
  std::set<std::string> apps;
  for (const auto& c : live) apps.insert(c["app"].get<std::string>());
  EXPECT_EQ(apps, (std::set<std::string>{"blender", "sketchup"}));
  // Each entry's keys in declared order.
  const std::string entry = R"({"app":"blender","pid":100,"version":"1.4.0","hostVersion":"3.4.1",)"
                              R"("document":"house.blend","view":null})";
  EXPECT_NE(text.find(entry), std::string::npos) << text;
}

TEST_F(StateCommands, CurrentTargetPicksTheConnectorOfTheTargetsProcessElseTheProgramsLatest) {
  auto link = start_link();
  struct Case {
    const char* name;
    void (*setup)(Link&);
    std::optional<std::uint32_t> pid;  // the connector answered, none for null
  };
  const Case cases[] = {
      {"none live", [](Link&) {}, std::nullopt},
      {"the target's own process",
       [](Link& l) {
         add_live(l, "blender", 555, milliseconds(0));
         add_live(l, "blender", BLENDER_PID, milliseconds(3000));
       },
       BLENDER_PID},
      {"another process of the program, the most recent",
       [](Link& l) {
         add_live(l, "blender", 555, milliseconds(2000));
         add_live(l, "blender", 556, milliseconds(100));
       },
       556},
      {"another program's connector does not serve it",
       [](Link& l) { add_live(l, "rhino", BLENDER_PID, milliseconds(0)); }, std::nullopt},
      {"the target's own process no longer live",
       [](Link& l) { add_live(l, "blender", BLENDER_PID, milliseconds(6000)); }, std::nullopt},
  };
  set_pinned_target(*state.tracker, blender);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link->live.clear();
    c.setup(*link);
    const json reply = ok("current_target");
    if (c.pid) {
      ASSERT_TRUE(reply["connector"].is_object());
      EXPECT_EQ(reply["connector"]["pid"], *c.pid);
    } else {
      EXPECT_EQ(reply["connector"], nullptr);
    }
  }
}

TEST_F(StateCommands, CurrentTargetWritesEveryObjectWithSortedKeys) {
  // Nothing to pick.
  EXPECT_EQ(call("current_target").value(), R"({"connector":null,"pinned":null,"target":null})");

  auto link = start_link();
  add_live(*link, "blender", BLENDER_PID, milliseconds(0), "house.blend");
  set_pinned_target(*state.tracker, blender);
  const std::string h = std::to_string(blender);
  EXPECT_EQ(call("current_target").value(),
            R"({"connector":{"app":"blender","document":"house.blend","hostVersion":"3.4.1","pid":100,)"
            R"("version":"1.4.0","view":null},"pinned":)" +
                h + R"(,"target":{"app":"blender","document":"house.blend","hwnd":)" + h +
                R"(,"label":"Blender","title":"Blender [/home/u/house.blend]"}})");

  // A pinned window that is gone: still reported as pinned, no target.
  set_pinned_target(*state.tracker, 999999);
  EXPECT_EQ(call("current_target").value(), R"({"connector":null,"pinned":999999,"target":null})");

  // Another program: looked up under "other", which no connector uses.
  set_pinned_target(*state.tracker, gimp);
  const json other = ok("current_target");
  EXPECT_EQ(other["target"]["app"], "other");
  EXPECT_EQ(other["target"]["document"], nullptr);
  EXPECT_EQ(other["connector"], nullptr);
}

}  // namespace
}  // namespace kavelo
