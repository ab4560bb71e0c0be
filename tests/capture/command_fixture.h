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

#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app/app_state.h"
#include "image_test_util.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "sources/data_dir.h"
#include "support/call_command.h"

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
    return testing_support::call_command(state_, name, std::move(args), std::chrono::seconds(60));
  }

  TempDir tmp_;
  fake_backend::FakeKnownFolders folders_;
  fake_backend::FakeAppHandle app_;
  AppState state_;
  Runtime runtime_;  // joined before the state goes away
};

}  // namespace kavelo::testing
