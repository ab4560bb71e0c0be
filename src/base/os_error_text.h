#pragma once
// The operating system's own words for a failure, in UTF-8, for the texts
// the user reads (an install that failed, a file that would not open).
#include <string>
#include <system_error>

namespace kavelo {

// Forgets the thread's last system error, so that the texts below, read
// right after the next call fails, speak of that call alone.
void clear_os_error();

// The text for `ec`, just returned by a std::filesystem call. On Windows the
// call's own Win32 error in the system's words (FormatMessageW): the C++
// library often keeps only a rough errno (a sharing violation reads
// "Input/output error"), and its own texts come in the ANSI code page.
// Elsewhere strerror's text.
std::string os_error_text(const std::error_code& ec);

// The text for a C library call that just failed (errno; on Windows the
// Win32 error behind it); an input/output error's when it left none.
std::string last_os_error_text();

}  // namespace kavelo
