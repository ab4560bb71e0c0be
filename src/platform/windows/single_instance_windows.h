#pragma once
// The single-instance guard on Windows: a named mutex in the session's own
// namespace ("Local\"), one per data folder, and a message-only window of the
// first instance that takes a later launch's arguments and working folder as
// WM_COPYDATA. Message-only windows are reachable only from the same desktop,
// so another user's session can neither hand arguments over nor pose as the
// first instance.
#include <windows.h>

#include <string>

#include "platform/single_instance.h"

namespace kavelo::windows_platform {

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

  const std::wstring& name() const { return name_; }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  Status open_window();

  std::wstring name_;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  SecondLaunch on_second_;
};

}  // namespace kavelo::windows_platform
