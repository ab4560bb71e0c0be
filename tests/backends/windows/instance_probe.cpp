// A program that claims the single instance, for the Win32 backend's tests.
//
// Usage: instance_probe SCOPE [--hang] [ARGS...]
// The first instance prints "first" and then, for every later launch, one
// line "second <its arguments as JSON> <its working folder>"; it runs until
// it is ended. With --hang it holds the guard but never reads a message
// again, as a hung instance would. A later launch hands over and exits 0; a
// failure prints "error <text>" and exits 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/win_text.h"
#include "backends/windows/single_instance_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const bool hang = argc > 2 && std::wstring(argv[2]) == L"--hang";
  std::vector<std::string> args;
  for (int i = hang ? 3 : 2; i < argc; ++i) args.push_back(kavelo::utf8_from_wide(argv[i]));
  wchar_t cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, cwd);

  kavelo::win_backend::WindowsSingleInstance guard(kavelo::utf8_from_wide(argv[1]));
  auto role = guard.claim(args, kavelo::utf8_from_wide(cwd), [](std::vector<std::string> a, std::string dir) {
    std::printf("second %s %s\n", nlohmann::json(a).dump().c_str(), dir.c_str());
    std::fflush(stdout);
  });
  if (!role.ok()) {
    std::printf("error %s\n", role.error_text().c_str());
    return 1;
  }
  if (*role == kavelo::platform::SingleInstance::Role::HandedOver) return 0;
  std::printf("first\n");
  std::fflush(stdout);
  if (hang) ::Sleep(INFINITE);

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
