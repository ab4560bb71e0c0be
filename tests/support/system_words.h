#pragma once
// The operating system's own text for an error, as the program shows it: on
// Windows the system's message for the Win32 code, elsewhere strerror's.
#include <string>

#if defined(_WIN32)
#include "base/win_text.h"
#else
#include <cstring>
#endif

namespace kavelo::testing {

inline std::string system_words([[maybe_unused]] int posix_error, [[maybe_unused]] unsigned long windows_error) {
#if defined(_WIN32)
  return windows_error_text(windows_error);
#else
  return std::strerror(posix_error);
#endif
}

}  // namespace kavelo::testing
