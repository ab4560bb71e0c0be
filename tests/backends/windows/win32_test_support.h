#pragma once
// Helpers for the Win32 backend's tests under Wine: programs started beside
// the test program, with their standard output read line by line, and a
// message pump for the test's own thread.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/geometry.h"
#include "win_modeller_window.h"

namespace kavelo::win_test {

// The folder the test program lies in; the stand-in programs are copied there.
std::filesystem::path program_dir();

// A started program; ended (TerminateProcess) and waited for when destroyed.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  static bool start(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                       Process& into);
  // The next line of standard output, without its line break; none at the end
  // of the output or after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Waits for the end; its exit code, or none after `timeout`.
  std::optional<DWORD> wait(std::chrono::milliseconds timeout);
  void kill();
  DWORD pid() const { return pid_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE out_ = nullptr;
  DWORD pid_ = 0;
  std::string pending_;
};

// The stand-in modelling program, started under `exe_name` (Rhino.exe, ...).
struct Modeller {
  Process process;
  HWND window = nullptr;
  Rect viewport;  // client pixels
};
bool start_modeller(Modeller& m, const std::string& exe_name, const std::vector<std::string>& args);

// The stand-in's window in this process, on a thread of its own with its
// message loop; closed and joined when destroyed.
class LocalModeller {
 public:
  explicit LocalModeller(const win_modeller::Options& options);
  ~LocalModeller();
  HWND window() const { return window_; }
  Rect viewport() const;  // client pixels

 private:
  win_modeller::Options options_;
  HWND window_ = nullptr;
  std::thread thread_;
};

// Runs the calling thread's message loop until `done` or `timeout`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The command line for CreateProcessW: each argument quoted as the C runtime
// reads it back.
std::wstring command_line(const std::filesystem::path& exe, const std::vector<std::string>& args);

}  // namespace kavelo::win_test
