#include "base/thread_name.h"

#include <windows.h>

#include "base/win_text.h"

namespace kavelo {

void name_this_thread(std::string_view name) {
  // SetThreadDescription came with Windows 10 1607: looked up, so that the
  // program still starts where it is missing.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring wide = wide_from_utf8(name);
  (void)set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace kavelo
