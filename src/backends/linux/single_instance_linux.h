#pragma once
// The single-instance guard on a Unix socket in the abstract namespace, one
// per user and data folder. Both ends check the peer's user id, so another
// user can neither hand arguments to this instance nor pose as it.
#include <string>

#include "platform/single_instance.h"

namespace kavelo::linux_backend {

class LinuxSingleInstance : public platform::SingleInstance {
 public:
  // `scope` tells instances apart (the data folder's path).
  explicit LinuxSingleInstance(const std::string& scope);
  ~LinuxSingleInstance() override;
  // Call after GTK is initialised: later launches are read in its loop.
  Result<Role> claim(const std::vector<std::string>& args, const std::string& cwd, SecondLaunch on_second) override;

  const std::string& socket_name() const { return name_; }

 private:
  std::string name_;
  int listen_fd_ = -1;
  SecondLaunch on_second_;
};

}  // namespace kavelo::linux_backend
