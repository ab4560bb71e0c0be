#pragma once
// Opens http and https addresses in the user's default browser through the
// shell's URL handler (ShellExecuteW), never through a command interpreter.
#include <string>

#include "platform/url_opener.h"

namespace kavelo::win_backend {

class WindowsUrlOpener : public platform::UrlOpener {
 public:
  Status open(const std::string& url) override;
};

// The address as handed to the shell: every byte outside printable ASCII and
// every character that could end or split a quoted argument of the
// browser's command line (space, quotes, <, >, \, ^, `, {, |, }) written as
// %XX. Addresses the user or the service sent are already encoded this way;
// this only makes sure a malformed one reaches the browser as one address.
std::string shell_safe_url(const std::string& url);

}  // namespace kavelo::win_backend
