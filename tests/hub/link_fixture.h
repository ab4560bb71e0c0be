#pragma once
// A real link on a private loopback port with callbacks that record what the
// application side would have received.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime.h"
#include "hub/link.h"
#include "hub/link_client.h"

namespace kavelo::test {

class LinkTest : public ::testing::Test {
 protected:
  Runtime runtime;  // the requests' handlers; every link is stopped before it goes

  void SetUp() override { start({}); }
  void TearDown() override {
    if (link) stop_link(*link);
  }

  void start(LinkLimits limits) {
    if (link) stop_link(*link);
    link.reset();
    LinkConfig config;
    config.first_port = config.last_port = 0;
    config.limits = limits;
    config.run_blocking = [this](std::function<void()> task) { runtime.spawn_blocking(std::move(task)); };
    config.frame_spec = [] {
      return nlohmann::json{{"aspect", "16:9"}, {"height", 1152}, {"hideGrid", true}, {"width", 2048}};
    };
    config.on_connector_capture = [this](std::vector<SavedView> views) -> std::size_t {
      std::lock_guard lock(mutex);
      // "not an image" stands for bytes the decoder refuses.
      if (views.front().image == "not an image") return 0;
      unsolicited.push_back(std::move(views));
      return 1;
    };
    auto started = start_link(std::move(config));
    if (started) link = *started;
    ASSERT_TRUE(link);
    port = link->port;
  }

  Headers token() const { return {{"X-Kavelo-Token", link->token}}; }

  HttpResult post(std::string_view target, std::string_view body) {
    return send_request(port, "POST", target, token(), body);
  }

  std::vector<std::vector<SavedView>> taken_unsolicited() {
    std::lock_guard lock(mutex);
    return std::exchange(unsolicited, {});
  }

  std::shared_ptr<Link> link;
  std::uint16_t port = 0;
  std::mutex mutex;
  std::vector<std::vector<SavedView>> unsolicited;
};

}  // namespace kavelo::test
