#pragma once
// Registration of the program's own window classes for the hidden windows
// that receive messages (tray, hotkeys, second launches).
#include <windows.h>

#include <string_view>

#include "base/result.h"

namespace kavelo::win_backend {

// Registers `name` with `proc` for this executable; a class already
// registered (a second object of the same kind) is fine. `what` names the
// class in the error text.
Status register_window_class(const wchar_t* name, WNDPROC proc, std::string_view what);

}  // namespace kavelo::win_backend
