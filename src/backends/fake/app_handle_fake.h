#pragma once
// An application handle for tests: records every event and runs posted work
// at once on the calling thread (or keeps it for the test to run).
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_handle.h"

namespace kavelo::fake_backend {

class FakeAppHandle : public platform::AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  void emit(std::string_view event, std::string payload_json) override;
  void post_to_ui(std::function<void()> task) override;

  std::vector<Event> events() const;
  std::vector<std::string> event_names() const;
  void clear();

  // When true, posted tasks are kept until run_posted(); otherwise run at once.
  bool defer_posted = false;
  void run_posted();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::function<void()>> posted_;
};

}  // namespace kavelo::fake_backend
