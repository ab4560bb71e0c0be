#pragma once
// The single-instance guard: a second launch hands its arguments and working
// folder to the running instance and ends.
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kavelo::platform {

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  using SecondLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;
  enum class Role { First, HandedOver };
  // First: this process is the one instance; `on_second` runs on the
  // user-interface thread for every later launch. (Where the guard itself
  // cannot work, it logs why and answers First: the program runs unguarded.)
  // HandedOver: another instance runs and has the arguments; this process
  // should end with exit code 0. An error: another instance runs but did not
  // take the arguments; this process must end too, and the error text is the
  // user's.
  virtual Result<Role> claim(const std::vector<std::string>& args, const std::string& cwd,
                             SecondLaunch on_second) = 0;
};

}  // namespace kavelo::platform
