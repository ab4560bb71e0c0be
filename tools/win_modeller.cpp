// A stand-in for a modelling program on Windows, for the Win32 backend's
// tests under Wine; built under the executable names of the programs the
// tracker knows (Rhino.exe, SketchUp.exe, Revit.exe, 3dsmax.exe, blender.exe).
//
// Usage: win_modeller [--size WxH] [--at X,Y] [--title TEXT] [--child]
//                     [--minimized] [--once]
// Prints "window <handle>" and "viewport <left> <top> <right> <bottom>"
// (client pixels, right and bottom exclusive) on standard output once the
// window is shown, then runs until its window is closed; with --once it
// closes the window and ends right away.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "win_modeller_window.h"

int wmain(int argc, wchar_t** argv) {
  win_modeller::Options o;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--size" && i + 1 < argc) {
      std::swscanf(argv[++i], L"%dx%d", &o.width, &o.height);
    } else if (a == L"--at" && i + 1 < argc) {
      std::swscanf(argv[++i], L"%d,%d", &o.x, &o.y);
    } else if (a == L"--title" && i + 1 < argc) {
      o.title = argv[++i];
    } else if (a == L"--child") {
      o.child = true;
    } else if (a == L"--minimized") {
      o.minimized = true;
    } else if (a == L"--once") {
      once = true;
    } else {
      std::fwprintf(stderr, L"win_modeller: unknown argument %ls\n", a.c_str());
      return 2;
    }
  }
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HWND window = win_modeller::create_window(o);
  if (window == nullptr) {
    std::fprintf(stderr, "win_modeller: no window\n");
    return 1;
  }
  const win_modeller::Box v = win_modeller::viewport(o);
  std::printf("window %lld\nviewport %d %d %d %d\n", static_cast<long long>(reinterpret_cast<std::intptr_t>(window)),
              v.left, v.top, v.right, v.bottom);
  std::fflush(stdout);
  if (once) ::DestroyWindow(window);

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
