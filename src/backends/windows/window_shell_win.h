#pragma once
// The window shell on WebView2: each window a ShellFrame with one web view in
// it, the page and asset schemes answered from the embedded files and the
// captures folder, and the user-interface thread's message loop. What every
// shell shares is WindowHost's.
#include <windows.h>

#include <memory>
#include <string>

#include "backends/windows/handles_win.h"
#include "backends/windows/webview2_runtime_win.h"
#include "shell/window_host.h"

struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

namespace kavelo::win_backend {

class UiQueue;

using WebViewShellOptions = WindowHostOptions;

class WebViewShell final : public WindowHost {
 public:
  // Call on the thread that will run the loop.
  static Result<std::unique_ptr<WebViewShell>> create(WebViewShellOptions options, WebView2Loader loader);
  ~WebViewShell() override;

  std::optional<platform::Monitor> primary_monitor() override;

  // Any thread: the native window of `label`, or none.
  HWND window_handle(std::string_view label);

  struct Window;  // one ShellFrame with its web view

 private:
  WebViewShell(WebViewShellOptions options, WebView2Loader loader);

  Status start_impl() override;
  std::unique_ptr<HostedWindow> create_impl(const platform::WindowConfig& config) override;
  void load_impl(HostedWindow& window, const std::string& uri) override;
  void evaluate_impl(HostedWindow& window, const std::string& script) override;
  void window_op_impl(HostedWindow& window, WindowOp op) override;
  void post_impl(std::function<void()> task) override;
  void loop_impl() override;
  void quit_loop_impl(int exit_code) override;
  void page_op_impl(std::function<void()> op) override;

  void cannot_start(HRESULT hr);
  void attach_view(Window& w);
  void configure_view(Window& w, ICoreWebView2Controller* controller);
  void focus_window(Window& w);

  WebView2Loader loader_;
  std::wstring bridge_script_;
  std::unique_ptr<UiQueue> queue_;
  Com<ICoreWebView2Environment> environment_;
  bool environment_failed_ = false;
  bool com_initialised_ = false;
};

}  // namespace kavelo::win_backend
