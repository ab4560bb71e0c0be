#include "base/os_error_text.h"

#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace kavelo {

void clear_os_error() { errno = 0; }

std::string os_error_text(const std::error_code& ec) { return to_valid_utf8(ec.message()); }

std::string last_os_error_text() { return to_valid_utf8(std::strerror(errno != 0 ? errno : EIO)); }

}  // namespace kavelo
