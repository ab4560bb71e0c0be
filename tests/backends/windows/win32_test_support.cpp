/*
 * Starts helper programs beside the test executable, with a quoted command line and a pipe on
 * their standard output; read_line drains that pipe by peeking before each read, so it never
 * blocks past its deadline. start_modeller expects the started program's first two lines to give
 * its window handle and its viewport. LocalModeller instead creates the same window on a thread of
 * this process, which runs that window's message loop. pump_until drives the calling thread's own
 * queue while a test waits for a condition.
 */
#include "win32_test_support.h"

#include <cstdio>
#include <thread>

#include "base/win_text.h"

namespace kavelo::win_test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path program_dir() {
  wchar_t buffer[MAX_PATH] = {};
  // GetModuleFileNameW returns the count of characters copied, so the string takes exactly that
  // many; parent_path then drops the executable's name.
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n)).parent_path();
}

std::wstring command_line(const fs::path& exe, const std::vector<std::string>& args) {
  auto quote = [](const std::wstring& a) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : a) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
  };
  std::wstring line = quote(exe.wstring());
  for (const auto& a : args) line += L" " + quote(wide_from_utf8(a));
  return line;
}

Process::~Process() {
  kill();
  if (process_ != nullptr) ::CloseHandle(process_);
  if (out_ != nullptr) ::CloseHandle(out_);
}

bool Process::start(const fs::path& exe, const std::vector<std::string>& args, Process& into) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return false;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = command_line(exe, args);
  const BOOL ok = ::CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &si, &pi);
  ::CloseHandle(write_end);
  if (!ok) {
    ::CloseHandle(read_end);
    return false;
  }
  ::CloseHandle(pi.hThread);
  into.process_ = pi.hProcess;
  into.pid_ = pi.dwProcessId;
  into.out_ = read_end;
  return true;
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    DWORD available = 0;
    // PeekNamedPipe fails once the writer has closed and nothing is left, which ends the output;
    // peeking first keeps ReadFile from blocking past the deadline.
    if (!::PeekNamedPipe(out_, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
    if (available > 0) {
      char buffer[512];
      DWORD got = 0;
      if (!::ReadFile(out_, buffer, sizeof buffer < available ? sizeof buffer : available, &got, nullptr)) {
        return std::nullopt;
      }
      pending_.append(buffer, got);
      continue;
    }
    // The deadline is checked only when no data is waiting, polling every 10 ms.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

std::optional<DWORD> Process::wait(std::chrono::milliseconds timeout) {
  if (process_ == nullptr) return std::nullopt;
  if (::WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

void Process::kill() {
  if (process_ == nullptr) return;
  // Terminates only a process still running, with exit code 1, and waits up to five seconds; the
  // handles stay open for the destructor.
  if (::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, 5000);
  }
}

bool start_modeller(Modeller& m, const std::string& exe_name, const std::vector<std::string>& args) {
  if (!Process::start(program_dir() / exe_name, args, m.process)) return false;
  // The two lines must read "window <handle>" within 20 s, then "viewport <left> <top> <right>
  // <bottom>" within 5 s more; anything else fails the start.
  auto window = m.process.read_line(20s);
  auto viewport = m.process.read_line(5s);
  long long handle = 0;
  if (!window || std::sscanf(window->c_str(), "window %lld", &handle) != 1) return false;
  Rect& v = m.viewport;
  if (!viewport || std::sscanf(viewport->c_str(), "viewport %d %d %d %d", &v.left, &v.top, &v.right, &v.bottom) != 4) {
    return false;
  }
  m.window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle));
  return true;
}

LocalModeller::LocalModeller(const win_modeller::Options& options) : options_(options) {
  // The window is created on the thread that pumps it, because its messages go to the creating
  // thread. The manual-reset event makes the constructor wait until window_ is set.
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] {
    window_ = win_modeller::create_window(options_);
    ::SetEvent(ready);
    MSG msg;
    // If creation failed, the thread ends at once; otherwise it runs until GetMessageW returns 0
    // on WM_QUIT, or -1.
    while (window_ != nullptr && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  });
  ::WaitForSingleObject(ready, INFINITE);
  ::CloseHandle(ready);
}

LocalModeller::~LocalModeller() {
  if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
}

Rect LocalModeller::viewport() const {
  const auto v = win_modeller::viewport(options_);
  return Rect{v.left, v.top, v.right, v.bottom};
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // done is tested before every wait, so a condition already true returns at once; each round
  // waits at most 10 ms for input, then dispatches everything queued.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace kavelo::win_test
