#include "app/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace kavelo {
namespace {

// Long blocking bodies (render polls, the sign-in wait, capture jobs) must not
// starve each other: N tasks that each wait until all N run at once can only
// finish when the pool gives every one a thread.
TEST(Runtime, BlockingTasksNeverWaitForEachOther) {
  Runtime runtime;
  constexpr int N = 40;
  std::mutex m;
  std::condition_variable cv;
  int running = 0;
  std::atomic<int> finished{0};
  for (int i = 0; i < N; ++i) {
    runtime.spawn_blocking([&] {
      std::unique_lock lock(m);
      ++running;
      cv.notify_all();
      if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return running == N; })) ++finished;
    });
  }
  {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return running == N; });
  }
  EXPECT_EQ(running, N);
  // Let them finish before the runtime joins.
  for (int spin = 0; spin < 2000 && finished.load() < N; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(finished.load(), N);
}

TEST(Runtime, IdleThreadsAreReusedAndTheCapQueuesTheRest) {
  Runtime runtime(Runtime::Options{1, 2});
  std::promise<void> gate;
  auto open = gate.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    runtime.spawn_blocking([&, open] {
      open.wait();
      ++done;
    });
  }
  EXPECT_LE(runtime.blocking_threads(), 2u);
  gate.set_value();
  for (int spin = 0; spin < 2000 && done.load() < 5; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done.load(), 5);
  // One task at a time after the others ended: no new thread is needed.
  std::promise<void> ran;
  runtime.spawn_blocking([&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LE(runtime.blocking_threads(), 2u);
}

TEST(Runtime, DestructionRunsEveryQueuedTaskAndSurvivesAThrowingOne) {
  std::atomic<int> done{0};
  {
    Runtime runtime(Runtime::Options{1, 1});
    runtime.spawn_blocking([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 10; ++i) runtime.spawn_blocking([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 10);
}

TEST(Runtime, TimersFireOnTheIoPool) {
  Runtime runtime;
  std::promise<void> fired;
  boost::asio::steady_timer timer(runtime.executor(), std::chrono::milliseconds(1));
  timer.async_wait([&](const boost::system::error_code& ec) {
    if (!ec) fired.set_value();
  });
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace kavelo
