// The browser's sign-in redirect to /callback and the pending sign-in slot.
#include <gtest/gtest.h>

#include <thread>

#include "hub/link_fixture.h"
#include "hub/link_routes.h"

namespace kavelo::test {
namespace {

using namespace std::chrono_literals;

const std::string kExpired = callback_page("#C29A62", "!", "This sign-in link has expired. Start again from Kavelo.");
const std::string kForeign = callback_page("#C29A62", "!", "This sign-in didn't come from this copy of Kavelo.");
const std::string kSignedIn = callback_page("#3FB5A6", "\xE2\x9C\x93",
                                            "You're signed in to Kavelo for Windows. You can close this tab.");
const std::string kCancelled = callback_page("#C29A62", "!", "Sign-in was cancelled. You can close this tab.");

TEST(CallbackPage, IsTheFixedOneLineDocument) {
  EXPECT_EQ(kCancelled,
            "<!doctype html><meta charset=utf-8><title>Kavelo</title><body style=\"background:#121110;color:#EDE7DD;"
            "font:16px system-ui;display:grid;place-items:center;height:100vh;margin:0\"><div style=\"text-align:"
            "center\"><div style=\"font-size:40px;color:#C29A62\">!</div><p>Sign-in was cancelled. You can close "
            "this tab.</p></div>");
}

TEST_F(LinkTest, RedirectOutcomes) {
  struct Case {
    const char* query;
    const std::string& page;
    bool success;
    const char* value;
  };
  const Case cases[] = {
      {"state=S1&code=abc", kSignedIn, true, "abc"},
      {"state=S1&code=", kSignedIn, true, ""},
      {"state=S1&code", kSignedIn, true, ""},
      {"state=S1&error=access_denied", kCancelled, false, "access_denied"},
      {"state=S1&error=x&error_description=The+user+said+no", kCancelled, false, "The user said no"},
      {"state=S1&error_description=", kCancelled, false, ""},
      {"state=S1", kCancelled, false, "Sign-in was cancelled."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto receiver = begin_sign_in(*link, "S1");
    auto r = send_request(port, "GET", std::string("/callback?") + c.query, {});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(r.body, c.page);
    auto got = receiver.wait_for(10s);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->ok(), c.success);
    EXPECT_EQ(c.success ? got->value() : got->error_text(), c.value);
    // The slot is empty again: the same redirect a second time has expired.
    EXPECT_EQ(send_request(port, "GET", std::string("/callback?") + c.query, {}).body, kExpired);
  }
}

TEST_F(LinkTest, ForeignRedirectLeavesTheSignInWaiting) {
  EXPECT_EQ(send_request(port, "GET", "/callback?state=S&code=c", {}).body, kExpired);
  auto receiver = begin_sign_in(*link, "right");
  for (const char* query : {"state=wrong&code=stolen", "code=stolen", "state=righ&code=x", "state=right%20&code=x"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(send_request(port, "POST", std::string("/callback?") + query, {}).body, kForeign);
  }
  EXPECT_FALSE(receiver.wait_for(0ms));
  EXPECT_EQ(send_request(port, "GET", "/callback?code=real&state=right", {}).body, kSignedIn);
  auto got = receiver.wait_for(10s);
  ASSERT_TRUE(got && got->ok());
  EXPECT_EQ(got->value(), "real");
}

TEST_F(LinkTest, ForeignRedirectsRacingTheGenuineOneNeverCostItsCode) {
  auto receiver = begin_sign_in(*link, "genuine");
  std::atomic<bool> stop{false};
  std::vector<std::thread> noise;
  for (int i = 0; i < 4; ++i) {
    noise.emplace_back([&] {
      while (!stop) send_request(port, "GET", "/callback?state=forged&code=evil", {});
    });
  }
  auto r = send_request(port, "GET", "/callback?state=genuine&code=good", {});
  stop = true;
  for (auto& t : noise) t.join();
  EXPECT_EQ(r.body, kSignedIn);
  auto got = receiver.wait_for(10s);
  ASSERT_TRUE(got && got->ok());
  EXPECT_EQ(got->value(), "good");
}

TEST_F(LinkTest, NewSignInReplacesTheOlderWhichStopsWaiting) {
  auto first = begin_sign_in(*link, "one");
  auto second = begin_sign_in(*link, "two");
  // The first sender was dropped: its wait ends at once, without a value.
  EXPECT_FALSE(first.wait_for(60s));
  EXPECT_EQ(send_request(port, "GET", "/callback?state=one&code=x", {}).body, kForeign);
  EXPECT_EQ(send_request(port, "GET", "/callback?state=two&code=y", {}).body, kSignedIn);
  EXPECT_EQ(second.wait_for(10s).value().value(), "y");
}

}  // namespace
}  // namespace kavelo::test
