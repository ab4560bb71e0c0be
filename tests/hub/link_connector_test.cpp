// The connector protocol over the real server: hellos and liveness, jobs
// handed out once, uploads answering a waiting capture job, failures,
// time-outs and images that arrive without a job.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "hub/link_fixture.h"

namespace kavelo::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The frame values match the fixture's frame_spec, so a handed-out job reads back the same as the
// frame in a hello reply.
ConnectorJob job(std::string id, std::string kind = "capture") {
  return ConnectorJob{std::move(id), std::move(kind), "16:9", 2048, 1152, true};
}

class ConnectorTest : public LinkTest {
 protected:
  // A body that is not JSON parses to a discarded value instead of throwing, so callers check
  // is_object before indexing.
  json hello(std::string_view body) {
    auto r = post("/v1/hello", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // Says hello as a Blender connector until a job comes (bounded).
  json next_job(std::uint32_t pid) {
    // The loop is bounded to roughly 400 × 10 ms plus request time. Only the first job in a reply
    // is returned.
    for (int i = 0; i < 400; ++i) {
      auto reply = hello(R"({"app":"blender","pid":)" + std::to_string(pid) + "}");
      if (reply.is_object() && !reply["jobs"].empty()) return reply["jobs"][0];
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no job was handed out";
    return json();
  }

  // After a failed lookup the test still goes on with a default LiveConnector, and the EXPECT
  // records the failure.
  LiveConnector connector(std::uint32_t pid) {
    hello(R"({"app":"blender","pid":)" + std::to_string(pid) + "}");
    auto c = find_live_connector(*link, "blender", pid);
    EXPECT_TRUE(c);
    return c.value_or(LiveConnector{});
  }

  // run_connector_job blocks until the job ends or times out, so it runs on its own thread while
  // the test thread plays the connector. The connector and the job are captured by value, so they
  // outlive this call.
  std::future<ConnectorReply> run_job(const LiveConnector& c, ConnectorJob j, std::chrono::milliseconds timeout) {
    return std::async(std::launch::async, [this, c, j = std::move(j), timeout] {
      return run_connector_job(*link, c, j, timeout);
    });
  }
};

TEST_F(ConnectorTest, HelloStoresTheConnectorAndAnswersTheFrame) {
  const json reply = hello(R"({"app":"max","pid":77,"hostVersion":"2025","document":"Tower.max"})");
  // nlohmann's default object sorts keys, which makes this exact string comparison stable.
  EXPECT_EQ(reply.dump(), R"({"frame":{"aspect":"16:9","height":1152,"hideGrid":true,"width":2048},"jobs":[],"ok":true})");
  // The array form is app, pid, version, hostVersion, document, view.
  hello(R"(["Rhino",78,"2.0",null,null,"Top"])");

  std::lock_guard lock(link->live_mutex);
  // The stored keys are app:pid with the app name mapped: "max" becomes 3dsmax and "Rhino" becomes
  // other.
  ASSERT_TRUE(link->live.contains("3dsmax:77"));
  const LiveConnector& max = link->live.at("3dsmax:77");
  // A missing version reads back as "", while a missing view stays null.
  EXPECT_EQ(live_connector_json(max).dump(),
            R"({"app":"3dsmax","pid":77,"version":"","hostVersion":"2025","document":"Tower.max","view":null})");
  ASSERT_TRUE(link->live.contains("other:78"));
  EXPECT_EQ(link->live.at("other:78").view, "Top");
}

TEST_F(ConnectorTest, BadHelloStoresNothing) {
  // A pid given as a JSON string is refused, and the live map stays empty.
  auto r = post("/v1/hello", R"({"app":"blender","pid":"12"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"bad hello"})");
  std::lock_guard lock(link->live_mutex);
  EXPECT_TRUE(link->live.empty());
}

TEST_F(ConnectorTest, FindLiveConnectorPrefersTheExactProcessThenTheNewest) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(link->live_mutex);
    // The last field is the last-seen time, which decides both staleness and which connector is
    // newest.
    link->live["blender:1"] = LiveConnector{"blender", 1, "", {}, {}, {}, now - 2s};
    link->live["blender:2"] = LiveConnector{"blender", 2, "", {}, {}, {}, now - 1s};
    // At 30 s old this entry is not found even when asked for by its exact pid.
    link->live["blender:3"] = LiveConnector{"blender", 3, "", {}, {}, {}, now - 30s};  // silent too long
    link->live["rhino:4"] = LiveConnector{"rhino", 4, "", {}, {}, {}, now};
  }
  EXPECT_EQ(find_live_connector(*link, "blender", 1).value().pid, 1u);
  EXPECT_FALSE(find_live_connector(*link, "blender", 3));
  // Pid 4 belongs to a rhino. A blender lookup with a nonzero pid that does not match finds
  // nothing rather than falling back to the newest blender.
  EXPECT_FALSE(find_live_connector(*link, "blender", 4));
  // Pid 0 picks the newest live blender: pid 2 (seen 1 s ago) beats pid 1 (seen 2 s ago), and pid
  // 3 is stale.
  EXPECT_EQ(find_live_connector(*link, "blender", 0).value().pid, 2u);
  EXPECT_FALSE(find_live_connector(*link, "sketchup", 0));
}

TEST_F(ConnectorTest, OneImageAnswersTheJob) {
  const LiveConnector c = connector(4242);
  auto reply = run_job(c, job("job-1"), 30s);
  const json j = next_job(4242);
  EXPECT_EQ(j.dump(), R"({"aspect":"16:9","height":1152,"hideGrid":true,"id":"job-1","kind":"capture","width":2048})");
  // The job was handed out once: the next hello brings nothing.
  EXPECT_TRUE(hello(R"({"app":"blender","pid":4242})")["jobs"].empty());

  // %2B decodes to "+", so the pid reads as "+4242", which parse_upload_pid takes as 4242. The
  // empty doc= ends up as no document.
  auto up = post("/v1/capture?app=blender&pid=%2B4242&view=Camera&doc=&job=job-1", "PNGDATA");
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(up.body, R"({"ok":true})");
  auto got = reply.get();
  ASSERT_TRUE(got.ok()) << got.error_text();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].image, "PNGDATA");
  EXPECT_EQ((*got)[0].app, "blender");
  EXPECT_EQ((*got)[0].pid, 4242u);
  EXPECT_EQ((*got)[0].view, "Camera");
  EXPECT_FALSE((*got)[0].document);
  // The image answered a job, so the capture callback got nothing.
  EXPECT_TRUE(taken_unsolicited().empty());
  std::lock_guard lock(link->waiters_mutex);
  // Once the job is answered, its waiter is gone.
  EXPECT_TRUE(link->waiters.empty());
}

TEST_F(ConnectorTest, ViewsArriveInOrderAndOnlyExactOneIsLast) {
  const LiveConnector c = connector(5);
  auto reply = run_job(c, job("views-1", "views"), 30s);
  EXPECT_EQ(next_job(5)["kind"], "views");
  // "0" and "true" do not end the job; only "1" does. All three views are collected in arrival
  // order.
  for (const auto& [view, last] : {std::pair{"A", "0"}, {"B", "true"}, {"C", "1"}}) {
    EXPECT_EQ(post(std::string("/v1/capture?app=blender&pid=5&job=views-1&view=") + view + "&last=" + last, view).status,
              200);
  }
  auto got = reply.get();
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].view, "A");
  EXPECT_EQ((*got)[1].view, "B");
  EXPECT_EQ((*got)[2].view, "C");
}

TEST_F(ConnectorTest, FailureReportEndsTheJobWithItsReason) {
  struct Case {
    const char* body;
    const char* text;
  };
  // Leading and trailing white space is trimmed. A body that is only white space gives the default
  // text. An invalid byte becomes U+FFFD.
  const Case cases[] = {
      {"  Blender has no camera.\r\n", "Blender has no camera."},
      {" \n\t ", "The connector couldn't capture the view."},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      // No-break and ideographic spaces are white space too.
      {"\xC2\xA0No camera.\xE3\x80\x80", "No camera."},
      {"\xC2\xA0\xE2\x80\x83\n", "The connector couldn't capture the view."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case uses a fresh job id, so one case's report can't end another case's job.
    const std::string id = "fail-" + std::to_string(++n);
    const LiveConnector conn = connector(6);
    auto reply = run_job(conn, job(id), 30s);
    next_job(6);
    auto r = post("/v1/fail?job=" + id, c.body);
    EXPECT_EQ(r.body, R"({"ok":true})");
    auto got = reply.get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error_text(), c.text);
  }
  // A report for a job nobody waits for changes nothing and still answers ok.
  EXPECT_EQ(post("/v1/fail?job=nobody", "x").body, R"({"ok":true})");
  EXPECT_EQ(post("/v1/fail", "x").body, R"({"ok":true})");
}

TEST_F(ConnectorTest, TimeOutKeepsPartialViewsAndLeavesNothingBehind) {
  const LiveConnector c = connector(8);
  {
    // Never fetched: the time-out text, and the job is taken back out of the queue.
    auto got = run_connector_job(*link, c, job("never"), 50ms);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error_text(), CONNECTOR_TIMEOUT_TEXT);
    EXPECT_TRUE(hello(R"({"app":"blender","pid":8})")["jobs"].empty());
  }
  {
    // Some views came before the deadline: those are the outcome.
    auto reply = run_job(c, job("partial", "views"), 2000ms);
    next_job(8);
    EXPECT_EQ(post("/v1/capture?app=blender&pid=8&job=partial&view=A&last=0", "A").status, 200);
    auto got = reply.get();
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].view, "A");
  }
  // A late image for a job that gave up becomes a capture of its own.
  EXPECT_EQ(post("/v1/capture?app=blender&pid=8&job=partial&view=B&last=1", "B").status, 200);
  auto late = taken_unsolicited();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0][0].view, "B");
  std::lock_guard lock(link->waiters_mutex);
  EXPECT_TRUE(link->waiters.empty());
}

TEST_F(ConnectorTest, ImagesWithoutAJob) {
  // "-3" is no valid upload pid and reads as 0. "Scene+1" decodes to "Scene 1".
  auto r = post("/v1/capture?app=sketchup&pid=-3&view=Scene+1&doc=House", "JPEG");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  auto views = taken_unsolicited();
  ASSERT_EQ(views.size(), 1u);
  ASSERT_EQ(views[0].size(), 1u);
  EXPECT_EQ(views[0][0].app, "sketchup");
  EXPECT_EQ(views[0][0].pid, 0u);
  EXPECT_EQ(views[0][0].view, "Scene 1");
  EXPECT_EQ(views[0][0].document, "House");

  // With no app parameter, the app becomes "other".
  r = post("/v1/capture", "JPEG");
  EXPECT_EQ(r.status, 200);
  views = taken_unsolicited();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0][0].app, "other");

  // An empty body is refused with 400 and never reaches the capture callback.
  r = post("/v1/capture?app=blender", "");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"empty image"})");

  // Nothing could be made of it: refused, and nothing was announced.
  r = post("/v1/capture?app=blender", "not an image");
  // The fixture callback returns 0 for this body, and the link answers 400.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"unreadable image"})");
  EXPECT_TRUE(taken_unsolicited().empty());
}

}  // namespace
}  // namespace kavelo::test
