#pragma once
// The asynchronous runtime: where async command bodies, background captures
// and other blocking work run, off the user-interface thread.
//
// Blocking work goes to a pool that grows on demand: a task never waits for
// another task to finish (a 420 s render poll, a 600 s sign-in wait and a
// capture job all run side by side). Idle threads are kept for reuse; only
// past `max_blocking_threads` busy threads are tasks queued. A small Asio pool
// serves timers and short non-blocking work.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>

namespace kavelo {

class Runtime {
 public:
  struct Options {
    std::size_t io_threads = 2;
    std::size_t max_blocking_threads = 256;
  };

  Runtime();
  explicit Runtime(Options options);
  // Waits for every started and queued task to end, then joins the threads.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a blocking-pool thread; the caller never waits.
  void spawn_blocking(std::function<void()> task);

  // Timers (boost::asio::steady_timer) and short callbacks.
  boost::asio::thread_pool::executor_type executor() { return io_.get_executor(); }

  // Threads the blocking pool holds now (busy or idle).
  std::size_t blocking_threads() const;
  // Of those, the ones waiting for a task now.
  std::size_t idle_blocking_threads() const;

 private:
  void worker();

  boost::asio::thread_pool io_;
  std::size_t max_blocking_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace kavelo
