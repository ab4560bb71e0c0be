#pragma once
// Text at the Windows API: UTF-8 inside the program, UTF-16 at the calls.
// Windows builds only.
#include <string>
#include <string_view>

namespace kavelo {

// Ill-formed input turns into U+FFFD rather than failing.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// The system's own text for a Win32 error code (GetLastError), without the
// trailing line break; the number when the system has none.
std::string windows_error_text(unsigned long code);

}  // namespace kavelo
