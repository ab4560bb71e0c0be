/*
 * Registers a window class with only a procedure, the module and a name set. A name that is
 * already registered counts as success, so several objects of one kind can each call this.
 */
#include "backends/windows/window_class_win.h"

#include <string>

#include "base/win_text.h"

namespace kavelo::win_backend {

Status register_window_class(const wchar_t* name, WNDPROC proc, std::string_view what) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return make_error("the " + std::string(what) + " window class could not be registered: " +
                      windows_error_text(::GetLastError()));
  }
  return {};
}

}  // namespace kavelo::win_backend
