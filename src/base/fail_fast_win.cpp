#include "base/fail_fast.h"

namespace kavelo {

void fail_fast() {
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT), which mingw-w64 does not provide:
  // on x64 it is interrupt 0x29 with the code in ecx.
  constexpr unsigned int fatal_app_exit = 7;
  asm volatile("int $0x29" : : "c"(fatal_app_exit) : "memory");
  __builtin_unreachable();
}

}  // namespace kavelo
