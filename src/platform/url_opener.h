#pragma once
// Opens an address in the user's browser. The backend starts the browser with
// an argument list, never through a shell.
#include <string>

#include "base/result.h"

namespace kavelo::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open(const std::string& url) = 0;
};

}  // namespace kavelo::platform
