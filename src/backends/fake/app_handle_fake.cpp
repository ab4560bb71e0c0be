/*
 * Records emitted events and either runs posted tasks at once or queues them, all under one mutex,
 * so tests can read events from any thread.
 */
#include "backends/fake/app_handle_fake.h"

namespace kavelo::fake_backend {

void FakeAppHandle::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

void FakeAppHandle::post_to_ui(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (defer_posted) {
      posted_.push_back(std::move(task));
      return;
    }
  }
  // The lock is released before the task runs, so a task that emits or posts again does not
  // deadlock on mutex_.
  task();
}

void FakeAppHandle::run_posted() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    // Tasks are swapped out under the lock and run after it. Tasks they post wait for the next
    // run_posted call.
    tasks.swap(posted_);
  }
  for (auto& t : tasks) t();
}

std::vector<FakeAppHandle::Event> FakeAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeAppHandle::event_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& e : events_) names.push_back(e.name);
  return names;
}

void FakeAppHandle::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace kavelo::fake_backend
