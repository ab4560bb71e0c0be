#pragma once
// The application handle: what native code needs of the window shell to talk
// to the pages and to run work on the user-interface thread.
#include <functional>
#include <string>
#include <string_view>

namespace kavelo::platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with a JSON payload to every open page. Delivery
  // failures are dropped: an event is never worth failing the caller for.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Runs `task` on the user-interface thread; tasks run in the order posted.
  virtual void post_to_ui(std::function<void()> task) = 0;
};

}  // namespace kavelo::platform
