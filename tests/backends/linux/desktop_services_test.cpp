// The Linux backend's desktop services on a real desktop (Xvfb and a session
// bus): the single-instance hand-over between launches.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/single_instance_linux.h"

namespace kavelo::linux_backend {
namespace {

using namespace std::chrono_literals;
using Role = platform::SingleInstance::Role;

// Runs the default main context, as the program's user-interface loop does,
// until `done` answers true or `limit` has passed.
bool run_loop_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

TEST(LinuxSingleInstance, EveryLaterLaunchIsHeardOnceByTheFirst) {
  const std::string scope = "/tmp/kavelo-instance-test-" + std::to_string(getpid());
  std::vector<Launch> heard;
  LinuxSingleInstance first(scope);
  auto role = first.claim({}, "/", [&](std::vector<std::string> a, std::string c) {
    heard.push_back({std::move(a), std::move(c)});
  });
  ASSERT_TRUE(role.ok()) << role.error_text();
  ASSERT_EQ(*role, Role::First);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> heard_args;
  };
  const std::string ordinary = "Haus \xC3\xBC \"x\"";
  // Too long for one message: the first instance hears the launch without
  // its arguments, which it does not use anyway.
  const std::string long_arg(70000, 'x');
  const Case cases[] = {
      {"ordinary arguments", {"--open", ordinary}, {"--open", ordinary}},
      {"70,000 bytes of arguments", {"--open", long_arg}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    // The later launch blocks while it hands over; the first instance reads
    // in its loop on this thread meanwhile.
    std::atomic<bool> done{false};
    std::optional<Result<Role>> second_role;
    std::thread later([&] {
      LinuxSingleInstance second(scope);
      second_role = second.claim(c.args, "/srv/models", [](std::vector<std::string>, std::string) {});
      done = true;
    });
    const bool heard_in_time = run_loop_until([&] { return done && !heard.empty(); }, 10s);
    later.join();
    // Let a duplicate, if any, arrive before counting.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_TRUE(second_role && second_role->ok()) << (second_role ? second_role->error_text() : "no answer");
    EXPECT_EQ(**second_role, Role::HandedOver);
    ASSERT_TRUE(heard_in_time) << "the first instance never heard the launch";
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].args, c.heard_args);
    EXPECT_EQ(heard[0].cwd, "/srv/models");
  }
}

}  // namespace
}  // namespace kavelo::linux_backend
