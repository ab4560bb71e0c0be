#pragma once
// Opens http and https addresses in the desktop's default browser through
// GIO's default handler, never through a shell.
#include "platform/url_opener.h"

namespace kavelo::linux_backend {

class LinuxUrlOpener : public platform::UrlOpener {
 public:
  Status open(const std::string& url) override;
};

}  // namespace kavelo::linux_backend
