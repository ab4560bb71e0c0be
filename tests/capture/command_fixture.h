#pragma once
// An application state for the capture commands' tests: its own data folder,
// a recording application handle, and calls through the real dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "image_test_util.h"
#include "platform/fake/fake_app_handle.h"
#include "platform/fake/fake_known_folders.h"

namespace kavelo::testing {

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() : folders_(tmp_.path()) {
    state_.platform.folders = &folders_;
    state_.platform.app = &app_;
    state_.runtime = &runtime_;
  }

  std::filesystem::path captures() { return captures_dir(&folders_); }

  // One call through the dispatcher, waited for (bounded).
  Result<std::string> call(const std::string& name, nlohmann::json args) {
    struct Shared {
      std::mutex m;
      std::condition_variable cv;
      std::optional<Result<std::string>> reply;
    };
    auto shared = std::make_shared<Shared>();
    const bool handled = dispatch_command(state_, {"main", name, std::move(args)}, [shared](Result<std::string> r) {
      std::lock_guard lock(shared->m);
      shared->reply = std::move(r);
      shared->cv.notify_all();
    });
    EXPECT_TRUE(handled) << name;
    std::unique_lock lock(shared->m);
    shared->cv.wait_for(lock, std::chrono::seconds(60), [&] { return shared->reply.has_value(); });
    if (!shared->reply) return make_error("no answer");
    return *shared->reply;
  }

  TempDir tmp_;
  fake::FakeKnownFolders folders_;
  fake::FakeAppHandle app_;
  AppState state_;
  Runtime runtime_;  // joined before the state goes away
};

}  // namespace kavelo::testing
