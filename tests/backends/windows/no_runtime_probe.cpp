// Starts kavelo.exe on a system without the WebView2 Runtime (Wine) and
// checks that it says so and starts nothing: a message box and no window of
// its own (no tray, no page window), the text in its log, a non-zero exit
// status, and no hub file written. The harness closes the message box as a
// user would, through the box's OK button.
//
//   no_runtime_probe <kavelo.exe> <log file> [--loader-missing]
//
// With --loader-missing the program lies in a folder without
// WebView2Loader.dll and the message is the one for a broken install.
#include <windows.h>

#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/win_text.h"
#include "backends/windows/webview2_runtime_win.h"

namespace {

namespace fs = std::filesystem;

struct Found {
  DWORD pid = 0;
  HWND dialog = nullptr;
  std::vector<std::wstring> classes;
};

BOOL CALLBACK collect(HWND hwnd, LPARAM p) {
  auto* found = reinterpret_cast<Found*>(p);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != found->pid) return TRUE;
  wchar_t name[256] = {};
  ::GetClassNameW(hwnd, name, 256);
  found->classes.emplace_back(name);
  if (std::wstring(name) == L"#32770" && ::IsWindowVisible(hwnd)) found->dialog = hwnd;
  return TRUE;
}

std::optional<fs::path> hub_file() {
  PWSTR path = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path))) return std::nullopt;
  fs::path p = fs::path(path) / L"Kavelo" / L"hub.json";
  ::CoTaskMemFree(path);
  return p;
}

// Whether the file exists, and when it was last written.
std::pair<bool, fs::file_time_type> state_of(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return {false, {}};
  return {true, fs::last_write_time(p, ec)};
}

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool loader_missing = argc == 4 && std::wstring(argv[3]) == L"--loader-missing";
  if (argc != 3 && !loader_missing) {
    std::fprintf(stderr, "usage: no_runtime_probe <kavelo.exe> <log file> [--loader-missing]\n");
    return 2;
  }
  const fs::path program = argv[1];
  const fs::path log_path = argv[2];
  const auto hub = hub_file();
  check(hub.has_value(), "the roaming application-data folder is known");
  if (!hub) return 1;
  const bool data_dir_before = fs::exists(hub->parent_path());
  const auto hub_before = state_of(*hub);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE log = ::CreateFileW(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  check(log != INVALID_HANDLE_VALUE, "the log file opens");
  if (log == INVALID_HANDLE_VALUE) return 1;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = log;
  si.hStdError = log;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + program.wstring() + L"\"";
  // Started from a folder whose name no single-byte code page can spell: the
  // program must still reach its message rather than fail on the name.
  std::error_code ec;
  const fs::path start_dir = fs::temp_directory_path() / L"Kavelo \u041f\u0440\u043e\u0435\u043a\u0442 \u9805\u76ee";
  fs::create_directories(start_dir, ec);
  check(!ec, "the start folder is made");
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, start_dir.c_str(), &si,
                        &pi)) {
    check(false, "kavelo.exe starts: " + kavelo::windows_error_text(::GetLastError()));
    return 1;
  }
  ::CloseHandle(log);

  // Wait for the message box (generously: the first window of a Wine session
  // is slow), or for the program to end without one.
  Found found;
  found.pid = pi.dwProcessId;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < give_up) {
    found.dialog = nullptr;
    found.classes.clear();
    ::EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    if (found.dialog) break;
    if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  check(found.dialog != nullptr, "a message box is shown");
  for (const auto& name : found.classes) {
    check(name.rfind(L"Kavelo", 0) != 0, "no window of Kavelo's own while the message shows: " +
                                             kavelo::utf8_from_wide(name));
  }
  if (found.dialog) {
    ::PostMessageW(found.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  const bool ended = ::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  check(ended, "the program ends once the message is closed");
  if (!ended) ::TerminateProcess(pi.hProcess, 99);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  check(ended && code != 0, "the exit status is not zero (" + std::to_string(code) + ")");
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);

  std::ifstream in(log_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("--- the program's log\n%s---\n", text.c_str());
  const std::string message = loader_missing ? kavelo::win_backend::webview2_loader_missing_text()
                                             : kavelo::win_backend::webview2_missing_text();
  check(text.find("[kavelo] " + message) != std::string::npos, "the log holds the message");
  check(state_of(*hub) == hub_before, "no hub file was written");
  if (!data_dir_before) check(!fs::exists(hub->parent_path()), "no data folder was made");
  return failures == 0 ? 0 : 1;
}
