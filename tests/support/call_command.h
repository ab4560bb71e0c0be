#pragma once
// One command call through the dispatcher, as the page makes it, waited for
// up to `limit`; "no answer" when none came.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/app_state.h"

namespace kavelo::testing_support {

inline Result<std::string> call_command(AppState& state, const std::string& name, nlohmann::json args,
                                        std::chrono::seconds limit) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<std::string>> reply;
  };
  auto shared = std::make_shared<Shared>();
  const bool handled = dispatch_command(state, {"main", name, std::move(args)}, [shared](Result<std::string> r) {
    std::lock_guard lock(shared->m);
    shared->reply = std::move(r);
    shared->cv.notify_all();
  });
  EXPECT_TRUE(handled) << name;
  std::unique_lock lock(shared->m);
  shared->cv.wait_for(lock, limit, [&] { return shared->reply.has_value(); });
  if (!shared->reply) return make_error("no answer");
  return *shared->reply;
}

}  // namespace kavelo::testing_support
