#include "app/runtime.h"

#include <exception>
#include <string>

#include "base/log.h"

namespace kavelo {

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : io_(options.io_threads == 0 ? 1 : options.io_threads),
      max_blocking_(options.max_blocking_threads == 0 ? 1 : options.max_blocking_threads) {}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  io_.join();
}

void Runtime::spawn_blocking(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // Every queued task needs a free thread of its own: grow unless enough
  // idle threads are already waiting for the queue.
  if (idle_ >= queue_.size() || threads_.size() >= max_blocking_) {
    wake_.notify_one();
    return;
  }
  try {
    threads_.emplace_back([this] { worker(); });
  } catch (const std::system_error& e) {
    // Out of threads: the task waits for a busy thread to come free.
    log_line(std::string("blocking pool cannot grow: ") + e.what());
    wake_.notify_one();
  }
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t Runtime::idle_blocking_threads() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void Runtime::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping and drained
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      log_line(std::string("a background task failed: ") + e.what());
    } catch (...) {
      log_line("a background task failed");
    }
    lock.lock();
  }
}

}  // namespace kavelo
