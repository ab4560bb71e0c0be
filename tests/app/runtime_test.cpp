#include "app/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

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

// A number for the calling thread, never given to another thread (thread ids
// may be given again once a thread has ended).
int thread_serial() {
  static std::atomic<int> next{0};
  thread_local const int serial = next++;
  return serial;
}

TEST(Runtime, TheCapQueuesTheRestOnTheThreadsItHas) {
  Runtime runtime(Runtime::Options{1, 2});
  std::promise<void> gate;
  auto open = gate.get_future().share();
  std::mutex m;
  std::condition_variable arrived;
  std::set<int> threads;
  int waiting = 0;
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    runtime.spawn_blocking([&, open] {
      {
        std::lock_guard lock(m);
        threads.insert(thread_serial());
        ++waiting;
      }
      arrived.notify_all();
      open.wait();
      ++done;
    });
  }
  EXPECT_LE(runtime.blocking_threads(), 2u);
  {
    // Two tasks wait at the gate at once, each on a thread of its own.
    std::unique_lock lock(m);
    EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= 2; }));
  }
  gate.set_value();
  for (int spin = 0; spin < 2000 && done.load() < 5; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done.load(), 5);
  std::lock_guard lock(m);
  EXPECT_EQ(threads.size(), 2u) << "five tasks on the two threads the cap allows";
}

// A thread whose task has ended waits for the next one: tasks given one
// after another, each once the one before has ended, all run on one thread.
TEST(Runtime, AnIdleThreadTakesTheNextTask) {
  Runtime runtime;
  std::set<int> threads;
  for (int i = 0; i < 5; ++i) {
    std::promise<int> ran;
    runtime.spawn_blocking([&] { ran.set_value(thread_serial()); });
    auto serial = ran.get_future();
    ASSERT_EQ(serial.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    threads.insert(serial.get());
    // The task has ended; its thread goes back to waiting for work.
    for (int spin = 0; spin < 2000 && runtime.idle_blocking_threads() == 0; ++spin) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(runtime.idle_blocking_threads(), 1u) << "no thread waits for the next task";
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(runtime.blocking_threads(), 1u);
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
