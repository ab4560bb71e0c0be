#pragma once
// The stand-in modelling program's window, for the Win32 backend's tests:
// side panels, menu bar, toolbar and status bar around a 3D viewport, each
// separated by thin dark lines, painted with GDI. Used by win_modeller.exe
// and by tests that need the window in their own process (Wine prints only
// a process's own windows: a device context can't cross processes there).
#include <windows.h>

#include <string>

namespace win_modeller {

struct Box {
  int left, top, right, bottom;
};

struct Options {
  int width = 1280;  // client area
  int height = 800;
  int x = 0;
  int y = 0;
  std::wstring title = L"house.max - Autodesk 3ds Max 2024";
  bool child = false;  // the viewport as a child window of class "ViewportRender"
  bool minimized = false;
};

// Creates and shows the window on the calling thread, which must run a
// message loop for it; the thread's loop ends (WM_QUIT) when it is destroyed.
// Only one window per process.
HWND create_window(const Options& options);

// The viewport in client pixels (right and bottom exclusive).
Box viewport(const Options& options);

}  // namespace win_modeller
