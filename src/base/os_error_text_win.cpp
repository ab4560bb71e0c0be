#include "base/os_error_text.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"
#include "base/win_text.h"

namespace kavelo {

void clear_os_error() {
  ::SetLastError(ERROR_SUCCESS);
  errno = 0;
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return windows_error_text(static_cast<DWORD>(ec.value()));
  // An errno: the Win32 error it was made from is still the thread's last,
  // unless the library found the fault itself without asking the system.
  const DWORD last = ::GetLastError();
  if (last != ERROR_SUCCESS) return windows_error_text(last);
  return to_valid_utf8(ec.message());
}

std::string last_os_error_text() {
  const DWORD last = ::GetLastError();
  if (last != ERROR_SUCCESS) return windows_error_text(last);
  return to_valid_utf8(std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace kavelo
