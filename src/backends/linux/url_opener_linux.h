#pragma once
// Opens http and https addresses in the desktop's default browser through
// GIO's default handler, never through a shell.
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace kavelo::linux_backend {

class LinuxUrlOpener : public platform::UrlOpener {
 public:
  // `own_variables`: the environment variables this program set for itself,
  // left out of the browser's environment.
  explicit LinuxUrlOpener(std::vector<std::string> own_variables);
  Status open(const std::string& url) override;

 private:
  std::vector<std::string> own_variables_;
};

}  // namespace kavelo::linux_backend
