#pragma once
// Ends the process at once, without clean-up, as a crash the system reports:
// the end of a fatal failure.

namespace kavelo {

// POSIX: abort (SIGABRT). Windows: the fail-fast exit, which no handler can
// intercept, with the status STATUS_STACK_BUFFER_OVERRUN (0xC0000409).
[[noreturn]] void fail_fast();

}  // namespace kavelo
