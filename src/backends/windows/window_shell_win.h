#pragma once
// The window shell on WebView2: each window a ShellFrame with one web view
// in it, the page and asset schemes answered from the embedded files and the
// captures folder, the command bridge into the dispatcher, and the
// user-interface thread's message loop. Also the application handle.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/window_shell.h"
#include "backends/windows/webview2_runtime_win.h"
#include "shell/bridge.h"

namespace kavelo::win_backend {

struct WebViewShellOptions {
  EmbeddedFiles files;
  std::vector<platform::WindowConfig> windows;  // created when the loop starts
  WindowOpAllowList allowed_window_ops;
  std::function<std::filesystem::path()> captures_dir;  // the asset scope
  std::filesystem::path webview_data_dir;               // the web view's own data
};

class WebViewShell : public platform::WindowShell, public platform::AppHandle {
 public:
  // Call on the thread that will run the loop.
  static Result<std::unique_ptr<WebViewShell>> create(WebViewShellOptions options, WebView2Loader loader);
  ~WebViewShell() override;

  // WindowShell
  bool has_window(std::string_view label) override;
  Status create_window(const platform::WindowConfig& config) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status set_close_handler(std::string_view label, std::function<bool()> on_close) override;
  std::optional<platform::Monitor> primary_monitor() override;
  void set_command_handler(platform::CommandHandler handler) override;
  int run(std::function<void()> on_ready) override;
  void quit(int exit_code) override;
  bool on_ui_thread() const override;

  // AppHandle
  void emit(std::string_view event, std::string payload_json) override;
  void post_to_ui(std::function<void()> task) override;

  // The native window of `label`, or none.
  HWND window_handle(std::string_view label);

  struct Impl;

 private:
  WebViewShell();
  void on_ui(std::function<void()> op);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavelo::win_backend
