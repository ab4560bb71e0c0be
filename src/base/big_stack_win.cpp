#include "base/big_stack.h"

#include <windows.h>

namespace kavelo {

bool run_on_big_stack(std::size_t stack_bytes, std::function<void()> fn) {
  // The size is the stack's reservation: its pages are committed only as the
  // stack grows into them.
  HANDLE thread = ::CreateThread(
      nullptr, stack_bytes,
      [](void* p) -> DWORD {
        (*static_cast<std::function<void()>*>(p))();
        return 0;
      },
      &fn, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return true;
}

}  // namespace kavelo
