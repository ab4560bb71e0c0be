// Abuse on loopback, bounded in count and time: idle connections, a slow
// sender holding its header open and many concurrent hellos must not stop
// the link from answering ping; caps answer 503 instead of leaving a client
// hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "hub/link_fixture.h"

namespace kavelo::test {
namespace {

using namespace std::chrono_literals;

// Ping on a fresh connection, the client waiting at most `within`.
int ping(std::uint16_t port, std::chrono::milliseconds within) {
  Connection c(port, within);
  if (!c.connected()) return 0;
  if (!c.send(request_text("GET", "/v1/ping", {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Connection", "close"}},
                           ""))) {
    return 0;
  }
  return c.read().status;
}

TEST_F(LinkTest, PingAnswersThroughIdleSlowAndBusyClients) {
  LinkLimits limits;
  limits.header_timeout = 2s;
  start(limits);

  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Connection>(port));
    ASSERT_TRUE(idle.back()->connected());
  }

  // One byte of header at a time, for longer than the header may take.
  std::atomic<bool> slow_cut{false};
  std::thread slow([&] {
    Connection c(port);
    const std::string head = "POST /v1/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Pad: ";
    if (!c.send(head)) return;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(100ms);
      if (!c.send("a")) {
        slow_cut = true;
        return;
      }
    }
    slow_cut = c.closed_by_peer(5s);
  });

  std::atomic<int> hello_ok{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> hellos;
  for (int t = 0; t < 16; ++t) {
    hellos.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto r = post("/v1/hello", R"({"app":"blender","pid":)" + std::to_string(1000 + t) + "}");
        if (r.status == 200) ++hello_ok;
      }
    });
  }

  int pings = 0;
  for (; pings < 30; ++pings) {
    ASSERT_EQ(ping(port, 5000ms), 200) << "ping " << pings << " went unanswered";
    std::this_thread::sleep_for(50ms);
  }
  for (auto& t : hellos) t.join();
  stop = true;
  slow.join();

  EXPECT_EQ(hello_ok.load(), 16 * 25);
  EXPECT_TRUE(slow_cut) << "a header sent byte by byte was never cut off";
  {
    std::lock_guard lock(link->live_mutex);
    EXPECT_EQ(link->live.size(), 16u);
  }
  idle.clear();
  EXPECT_EQ(ping(port, 5000ms), 200);
}

TEST_F(LinkTest, OverTheConnectionCapTheAnswerIs503) {
  LinkLimits limits;
  limits.max_connections = 20;
  start(limits);
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 25; ++i) idle.push_back(std::make_unique<Connection>(port));

  Connection extra(port);
  ASSERT_TRUE(extra.send(request_text("GET", "/v1/ping", {{"Connection", "close"}}, "")));
  auto r = extra.read();
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"error":"busy"})");

  idle.clear();
  // The server notices the closed connections on its own; ping comes back.
  int status = 0;
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = ping(port, 5000ms);
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200);
}

TEST_F(LinkTest, OverTheRequestCapTheAnswerIs503) {
  LinkLimits limits;
  limits.max_requests = 2;
  start(limits);
  // Two uploads announce a body and stall: each holds a request slot.
  std::vector<std::unique_ptr<Connection>> stalled;
  for (int i = 0; i < 2; ++i) {
    stalled.push_back(std::make_unique<Connection>(port));
    ASSERT_TRUE(stalled.back()->send("POST /v1/capture HTTP/1.1\r\nX-Kavelo-Token: " + link->token +
                                     "\r\nContent-Length: 10\r\n\r\n12"));
  }
  // Both stalled requests have their slots once the server has read their
  // headers; until then a ping may still get through.
  int status = 200;
  for (int i = 0; i < 100 && status == 200; ++i) {
    status = ping(port, 5000ms);
    if (status == 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 503);
  stalled.clear();
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = ping(port, 5000ms);
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace kavelo::test
