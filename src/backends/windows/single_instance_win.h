#pragma once
// The single-instance guard on Windows: a named mutex in the session's own
// namespace ("Local\"), one per data folder, and a message-only window of the
// first instance that takes a later launch's arguments and working folder as
// WM_COPYDATA. Message-only windows are reachable only from the same desktop,
// so another user's session can neither hand arguments over nor pose as the
// first instance.
//
// The same window takes WM_CLOSE as a request to quit, as "Quit Kavelo"
// does: the installer and the uninstaller send it (found by its class,
// SINGLE_INSTANCE_CLASS) before they replace or remove the program.
#include <windows.h>

#include <functional>
#include <string>

#include "backends/windows/handles_win.h"
#include "platform/single_instance.h"

namespace kavelo::win_backend {

inline constexpr wchar_t SINGLE_INSTANCE_CLASS[] = L"KaveloSingleInstance";

class WindowsSingleInstance : public platform::SingleInstance {
 public:
  // `scope` tells instances apart (the data folder's path).
  explicit WindowsSingleInstance(const std::string& scope);
  ~WindowsSingleInstance() override;
  WindowsSingleInstance(const WindowsSingleInstance&) = delete;
  WindowsSingleInstance& operator=(const WindowsSingleInstance&) = delete;

  // Call on the user-interface thread: later launches arrive through its
  // message loop.
  Result<Role> claim(const std::vector<std::string>& args, const std::string& cwd, SecondLaunch on_second) override;

  // What a quit request does (none: it is ignored). Runs on the
  // user-interface thread.
  void set_quit_handler(std::function<void()> on_quit) { on_quit_ = std::move(on_quit); }

  const std::wstring& name() const { return name_; }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  Status open_window();

  std::wstring name_;
  Handle mutex_;
  HWND window_ = nullptr;
  SecondLaunch on_second_;
  std::function<void()> on_quit_;
};

}  // namespace kavelo::win_backend
