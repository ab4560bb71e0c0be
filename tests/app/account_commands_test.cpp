// The one-call commands (account, projects, rooms, history, video) through the
// dispatcher against the local rendering service.
#include <gtest/gtest.h>

#include "api/command_fixture.h"
#include "base/base64.h"
#include "capture/image_jpeg.h"

namespace kavelo::testing {
namespace {


class AccountCommandTest : public ServiceCommandTest {};

Json parsed(const Result<std::string>& reply) {
  EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error_text());
  return reply.ok() ? parse_json(*reply).value_or(Json()) : Json();
}

TEST_F(AccountCommandTest, EveryCommandAnswersSignedOutWithoutASignIn) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"account", Json::object()},
      {"projects", Json::object()},
      {"project", {{"id", "p-1"}}},
      {"add_room", {{"projectId", "p-1"}, {"name", "Hall"}}},
      {"history", Json::object()},
      {"animate", {{"imageUrl", "https://x/y.jpg"}, {"seconds", "4"}}},
      {"video_status", {{"jobId", "video-1"}}},
  };
  for (const auto& [name, args] : calls) {
    auto reply = call(name, args);
    ASSERT_FALSE(reply.ok()) << name;
    EXPECT_EQ(reply.error_text(), "signed_out") << name;
  }
  EXPECT_TRUE(service_.state()["mcp"].empty()) << "nothing is sent without a sign-in";
}

TEST_F(AccountCommandTest, PassesTheToolResultsOnAndSendsArgumentsAsReceived) {
  sign_in_with_service_key();
  Json account = parsed(call("account"));
  EXPECT_TRUE(account["credits"].is_number());
  EXPECT_EQ(last_call("get_account"), Json::object());

  Json projects = parsed(call("projects"));
  ASSERT_FALSE(projects["projects"].empty());
  const std::string id = projects["projects"][0]["id"];

  Json room = parsed(call("add_room", {{"projectId", id}, {"name", "  Winter garden "}}));
  EXPECT_EQ(room["room"]["name"], "  Winter garden ") << "the name keeps its blanks";
  EXPECT_EQ(last_call("add_room"), (Json{{"name", "  Winter garden "}, {"project_id", id}}));

  Json project = parsed(call("project", {{"id", id}}));
  EXPECT_EQ(project["rooms"].back()["name"], "  Winter garden ");

  auto unknown = call("project", {{"id", "no-such-project"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error_text(), "Project not found.") << "the service's own text";
}

TEST_F(AccountCommandTest, HistoryAsksForThirtyOfTheChosenProject) {
  sign_in_with_service_key();
  struct Case {
    std::optional<std::string> project;
    Json expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {{"limit", 30}}},
      {"p-1", {{"limit", 30}, {"project_id", "p-1"}}},
      {"", {{"limit", 30}, {"project_id", ""}}},  // an empty id still counts as chosen
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(state_.settings_mutex);
      state_.settings.projectId = c.project;
    }
    Json reply = parsed(call("history"));
    EXPECT_TRUE(reply["designs"].is_array());
    EXPECT_EQ(last_call("list_images"), c.expected);
  }
}

TEST_F(AccountCommandTest, AnimateSendsOnlyWhatWasGivenAndTheVideoFinishes) {
  sign_in_with_service_key();
  // An image on the service to animate.
  const auto jpeg = small_jpeg();
  auto uploaded = api::call_tool(*state_.api, "upload_image",
                                 Json{{"image_base64", base64_encode(jpeg)}, {"mime_type", "image/jpeg"}});
  ASSERT_TRUE(uploaded.ok());
  const std::string image = uploaded.value()["image_url"];

  struct Case {
    Json args;
    Json sent;
  };
  const std::vector<Case> cases = {
      {{{"imageUrl", image}, {"imageId", nullptr}, {"prompt", ""}, {"seconds", "6"}},
       {{"image_url", image}, {"resolution", "720p"}, {"seconds", "6"}}},
      {{{"imageUrl", image}, {"prompt", " \t\u3000"}, {"seconds", "4"}},
       {{"image_url", image}, {"resolution", "720p"}, {"seconds", "4"}}},
      {{{"imageUrl", image}, {"imageId", ""}, {"prompt", "  slow pan  "}, {"seconds", "8"}},
       {{"image_id", ""}, {"image_url", image}, {"prompt", "  slow pan  "}, {"resolution", "720p"}, {"seconds", "8"}}},
  };
  std::string job;
  for (const auto& c : cases) {
    Json reply = parsed(call("animate", c.args));
    EXPECT_TRUE(reply["jobId"].is_string());
    job = reply["jobId"];
    EXPECT_EQ(last_call("animate_image"), c.sent);
  }

  service_.settings({{"video_polls", 2}});
  EXPECT_EQ(parsed(call("video_status", {{"jobId", job}}))["status"], "processing");
  Json done = parsed(call("video_status", {{"jobId", job}}));
  EXPECT_EQ(done["status"], "done");
  EXPECT_TRUE(done["videoUrl"].get<std::string>().ends_with(".mp4"));
  EXPECT_EQ(last_call("get_video"), (Json{{"job_id", job}}));
}

}  // namespace
}  // namespace kavelo::testing
