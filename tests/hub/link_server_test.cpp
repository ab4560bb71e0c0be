// The link's HTTP handling over real loopback connections: open routes, the
// token and Host checks before any body is read, "100 Continue", body limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "hub/link_fixture.h"
#include "support/threads.h"

namespace kavelo::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPing = R"({"app":"kavelo","version":"2.0.1"})";

TEST_F(LinkTest, PingAnswersAnyMethodWithoutToken) {
  for (const char* method : {"GET", "POST", "DELETE", "OPTIONS"}) {
    for (const char* target : {"/v1/ping", "/v1/ping?x=1&y"}) {
      SCOPED_TRACE(std::string(method) + " " + target);
      auto r = send_request(port, method, target, {});
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, kPing);
      EXPECT_EQ(r.content_type, "application/json");
    }
  }
}

TEST_F(LinkTest, ServesFromAThreadNamedKaveloHub) {
  ASSERT_EQ(send_request(port, "GET", "/v1/ping", {}).status, 200);
  EXPECT_THAT(::kavelo::testing::thread_names(), ::testing::Contains("kavelo-hub"));
}

TEST_F(LinkTest, RoutesAndTokenChecks) {
  const std::string t = link->token;
  std::string wrong = t;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    Headers headers;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"no token", "POST", "/v1/hello", {}, 401, R"({"error":"bad token"})"},
      {"wrong token", "POST", "/v1/hello", {{"X-Kavelo-Token", wrong}}, 401, R"({"error":"bad token"})"},
      {"token prefix", "POST", "/v1/hello", {{"X-Kavelo-Token", t.substr(0, 47)}}, 401, R"({"error":"bad token"})"},
      {"header name in lower case", "POST", "/v1/hello", {{"x-kavelo-token", t}}, 400, R"({"error":"bad hello"})"},
      {"one of two token headers right",
       "POST",
       "/v1/hello",
       {{"X-Kavelo-Token", wrong}, {"X-Kavelo-Token", t}},
       400,
       R"({"error":"bad hello"})"},
      {"ping path with a slash, no token", "GET", "/v1/ping/", {}, 401, R"({"error":"bad token"})"},
      {"ping path with a slash, token", "GET", "/v1/ping/", {{"X-Kavelo-Token", t}}, 404, R"({"error":"not found"})"},
      {"hello by GET", "GET", "/v1/hello", {{"X-Kavelo-Token", t}}, 404, R"({"error":"not found"})"},
      {"path is case-sensitive", "POST", "/V1/HELLO", {{"X-Kavelo-Token", t}}, 404, R"({"error":"not found"})"},
      {"path is never decoded", "POST", "/v1/%68ello", {{"X-Kavelo-Token", t}}, 404, R"({"error":"not found"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = send_request(port, c.method, c.target, c.headers, "x");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(LinkTest, ForeignHostIsRefusedOnEveryRoute) {
  const std::string p = std::to_string(port);
  struct Case {
    std::string host;
    int ping_status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + p, 200},  {"localhost:" + p, 200},   {"LocalHost:" + p, 200},
      {"evil.example:" + p, 403}, {"127.0.0.1", 403},        {"localhost:1" + p, 403},
      {"127.0.0.1:" + p + "0", 403}, {"127.0.0.1.evil.example:" + p, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Connection conn(port);
    ASSERT_TRUE(conn.send(request_text("GET", "/v1/ping", {{"Host", c.host}, {"Connection", "close"}}, "")));
    EXPECT_EQ(conn.read().status, c.ping_status);
  }
  // The refusal comes before the token check and before the sign-in slot is touched.
  auto receiver = begin_sign_in(*link, "s");
  Connection conn(port);
  ASSERT_TRUE(conn.send(request_text("GET", "/callback?state=s&code=c",
                                     {{"Host", "rebound.example:" + p}, {"Connection", "close"}}, "")));
  EXPECT_EQ(conn.read().status, 403);
  EXPECT_FALSE(receiver.wait_for(0ms));
  // Without a Host header (HTTP/1.0 clients) the request goes on.
  Connection old(port);
  ASSERT_TRUE(old.send("GET /v1/ping HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(old.read().status, 200);
}

TEST_F(LinkTest, TokenCheckComesBeforeContinueAndBody) {
  {
    // A huge announced body without the token: refused at once, no 100, no 413.
    Connection conn(port);
    ASSERT_TRUE(conn.send("POST /v1/capture HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nExpect: 100-continue\r\nContent-Length: 900000000\r\n\r\n"));
    auto r = conn.read();
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"error":"bad token"})");
    EXPECT_TRUE(conn.closed_by_peer(5s));
  }
  {
    // With the token the client is asked for the body, then answered.
    Connection conn(port);
    const std::string body = R"({"app":"blender","pid":7})";
    ASSERT_TRUE(conn.send("POST /v1/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nExpect: 100-continue\r\nX-Kavelo-Token: " + link->token +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    EXPECT_EQ(conn.read().status, 100);
    ASSERT_TRUE(conn.send(body));
    EXPECT_EQ(conn.read().status, 200);
  }
}

TEST_F(LinkTest, BodyLimitHoldsForBothFramings) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string tok = "X-Kavelo-Token: " + link->token + "\r\n";
  {
    // Exactly the limit reaches the handler whole.
    auto r = post("/v1/capture", std::string(LINK_BODY_LIMIT, 'i'));
    EXPECT_EQ(r.status, 200);
    auto views = taken_unsolicited();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0][0].image.size(), LINK_BODY_LIMIT);
  }
  {
    Connection conn(port);
    ASSERT_TRUE(conn.send("POST /v1/hello HTTP/1.1\r\n" + host + tok + "Content-Length: " +
                          std::to_string(LINK_BODY_LIMIT + 1) + "\r\n\r\n"));
    auto r = conn.read();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, R"({"error":"body too large"})");
  }
  {
    // Chunked: one chunk over the limit.
    Connection conn(port);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", LINK_BODY_LIMIT + 1);
    ASSERT_TRUE(conn.send("POST /v1/hello HTTP/1.1\r\n" + host + tok + "Transfer-Encoding: chunked\r\n\r\n" +
                          size + "\r\n"));
    EXPECT_EQ(conn.read().status, 413);
  }
  {
    // Chunked: two chunks that pass the limit only together.
    Connection conn(port);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", LINK_BODY_LIMIT / 2);
    ASSERT_TRUE(conn.send("POST /v1/capture HTTP/1.1\r\n" + host + tok + "Transfer-Encoding: chunked\r\n\r\n" +
                          size + "\r\n" + std::string(LINK_BODY_LIMIT / 2, 'a') + "\r\n" + size + "\r\n"));
    ASSERT_TRUE(conn.send(std::string(LINK_BODY_LIMIT / 2, 'a') + "\r\n1\r\n"));
    EXPECT_EQ(conn.read().status, 413);
  }
  {
    // A chunked body within the limit is read whole.
    Connection conn(port);
    ASSERT_TRUE(conn.send("POST /v1/hello HTTP/1.1\r\n" + host + tok +
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                          "d\r\n{\"app\":\"max\",\r\nb\r\n\"pid\":4242}\r\n0\r\n\r\n"));
    EXPECT_EQ(conn.read().status, 200);
    std::lock_guard lock(link->live_mutex);
    EXPECT_TRUE(link->live.contains("3dsmax:4242"));
  }
}

TEST_F(LinkTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  Connection conn(port);
  const Headers h = {{"Host", "127.0.0.1:" + std::to_string(port)}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(conn.send(request_text("GET", "/v1/ping", h, "")));
    EXPECT_EQ(conn.read().status, 200);
  }
}

// Stopping, and letting go of the server, ends with connections still open in
// each state: idle before any byte, part of a header sent, and kept alive
// after a reply. A pending read that stopping leaves behind would keep the
// server's teardown waiting for ever (as Wine does for a read on a socket it
// closes), so the stop runs on a thread of its own and the test fails rather
// than hangs.
TEST_F(LinkTest, StopsWithConnectionsStillOpenInEveryState) {
  Connection idle(port);
  Connection partial(port);
  Connection kept(port);
  ASSERT_TRUE(idle.connected() && partial.connected() && kept.connected());
  ASSERT_TRUE(partial.send("POST /v1/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  ASSERT_TRUE(kept.send(request_text("GET", "/v1/ping", {{"Host", "127.0.0.1:" + std::to_string(port)}}, {})));
  ASSERT_EQ(kept.read().status, 200);

  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  std::thread([link = std::exchange(link, nullptr), stopped]() mutable {
    stop_link(*link);
    link.reset();
    stopped->set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the link never finished stopping";
  EXPECT_TRUE(idle.closed_by_peer(10s));
  EXPECT_TRUE(partial.closed_by_peer(10s));
  EXPECT_TRUE(kept.closed_by_peer(10s));
}

}  // namespace
}  // namespace kavelo::test
