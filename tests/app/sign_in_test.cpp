// API-key sign-in and sign-out through the dispatcher against the local
// rendering service.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "api/command_fixture.h"

namespace kavelo::testing {
namespace {


class SignInTest : public ServiceCommandTest {
 protected:
  std::optional<api::Creds> creds() { return state_.api->creds(); }
  std::vector<std::string> auth_events() const { return event_payloads("auth-changed"); }
};

TEST_F(SignInTest, KeyIsTrimmedProvedAndStored) {
  const std::string key = service_.new_api_key();
  auto reply = call("sign_in_with_key", {{"key", " \n\t" + key + "\r\n  "}});
  ASSERT_TRUE(reply.ok()) << reply.error_text();
  EXPECT_TRUE(parse_json(*reply).value()["credits"].is_number()) << "the account as the service gave it";
  EXPECT_EQ(creds(), (api::Creds{api::ApikeyCreds{key}}));
  EXPECT_EQ(stored(), api::creds_to_stored(api::ApikeyCreds{key}));
  EXPECT_EQ(auth_events(), std::vector<std::string>{"true"});
}

TEST_F(SignInTest, KeysThatFailKeepTheSignInInForce) {
  const api::OauthCreds browser = sign_in_with_grant();
  const auto stored_before = stored();
  struct Case {
    std::string key;
    std::string error;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"KVL_" + service_.api_key().substr(4), "Kavelo API keys start with kvl_.", false},
      {"abc", "Kavelo API keys start with kvl_.", false},
      {"   ", "Kavelo API keys start with kvl_.", false},
      {"kvl_", "That API key isn't valid.", true},  // the prefix alone goes to the service
      {"kvl_not-a-key-of-ours", "That API key isn't valid.", true},
  };
  for (const auto& c : cases) {
    const std::size_t before = service_.state()["mcp"].size();
    auto reply = call("sign_in_with_key", {{"key", c.key}});
    ASSERT_FALSE(reply.ok()) << c.key;
    EXPECT_EQ(reply.error_text(), c.error) << c.key;
    EXPECT_EQ(service_.state()["mcp"].size() > before, c.sent) << c.key;
    EXPECT_EQ(creds(), api::Creds{browser}) << c.key;
    EXPECT_EQ(stored(), stored_before) << c.key;
  }
  EXPECT_TRUE(auth_events().empty());
}

TEST_F(SignInTest, AKeyOnTrialIsNeverSeenByOtherCalls) {
  sign_in_with_service_key();
  const api::Creds in_force = *creds();
  // The trial's request is held at the service for a while.
  service_.faults("mcp", Json::array({{{"kind", "delay"}, {"seconds", 1.5}}}));
  auto trial = std::async(std::launch::async, [&] { return call("sign_in_with_key", {{"key", "kvl_wrong"}}); });
  for (int i = 0; i < 200 && service_.state()["mcp"].empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(service_.state()["mcp"].empty()) << "the trial reached the service";
  EXPECT_EQ(creds(), in_force) << "other calls keep the sign-in in force during the trial";
  auto account = call("account");
  EXPECT_TRUE(account.ok()) << account.error_text();
  auto reply = trial.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error_text(), "That API key isn't valid.");
  EXPECT_EQ(creds(), in_force);
}

TEST_F(SignInTest, KeyTrialFailureOtherThanRejectionGivesItsText) {
  service_.faults("mcp", Json::array({{{"kind", "reply"}, {"status", 429}, {"body", "{}"}}}));
  auto reply = call("sign_in_with_key", {{"key", service_.api_key()}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error_text(), "Kavelo is busy for your account; wait a few seconds and try again.");
  EXPECT_FALSE(creds());
  EXPECT_FALSE(stored());
}

TEST_F(SignInTest, SignOutRevokesABrowserGrantAndForgetsEveryKind) {
  const api::OauthCreds browser = sign_in_with_grant();
  ASSERT_TRUE(call("sign_out").ok());
  EXPECT_EQ(service_.state()["revoke_requests"], 1);
  EXPECT_FALSE(creds());
  EXPECT_FALSE(stored());
  // The grant is gone at the service: its refresh token no longer works.
  api::HttpRequest refresh;
  refresh.method = "POST";
  refresh.url = service_.base_url() + "/api/oauth/token";
  refresh.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  refresh.body = api::form_encode({{"grant_type", "refresh_token"},
                                   {"refresh_token", browser.refresh},
                                   {"client_id", state_.api->oauth_client_id()}});
  auto answer = service_.http().send(refresh);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().status, 400);

  sign_in_with_service_key();
  ASSERT_TRUE(call("sign_out").ok());
  EXPECT_EQ(service_.state()["revoke_requests"], 1) << "a key sign-out sends nothing";
  EXPECT_FALSE(stored());
  EXPECT_EQ(auth_events(), (std::vector<std::string>{"false", "false"}));
}

TEST_F(SignInTest, SignOutEndsSignedOutWhenTheServiceFails) {
  sign_in_with_grant();
  service_.faults("revoke", Json::array({{{"kind", "cut"}}}));
  auto reply = call("sign_out");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "null");
  EXPECT_FALSE(creds());
  EXPECT_FALSE(stored());
  EXPECT_EQ(auth_events(), std::vector<std::string>{"false"});
}

}  // namespace
}  // namespace kavelo::testing
