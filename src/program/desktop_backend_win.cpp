// The Windows desktop backend: the WebView2 window shell, the notification
// area icon, the hot key, the named-mutex single-instance guard, the common
// file dialogs, the shell's URL opener, the known folders, the credential
// store and Win32 for other programs' windows.
#include "program/desktop_backend.h"

#include <memory>

#include "app/setup.h"
#include "base/log.h"
#include "base/path_utf8.h"
#include "backends/windows/credential_store_win.h"
#include "backends/windows/dialogs_win.h"
#include "backends/windows/known_folders_win.h"
#include "backends/windows/screen_grabber_win.h"
#include "backends/windows/shortcut_win.h"
#include "backends/windows/single_instance_win.h"
#include "backends/windows/tray_win.h"
#include "backends/windows/url_opener_win.h"
#include "backends/windows/webview2_runtime_win.h"
#include "backends/windows/window_shell_win.h"
#include "backends/windows/window_system_win.h"
#include "sources/data_dir.h"

namespace kavelo::win_backend {

class WindowsDesktopBackend : public DesktopBackend {
 public:
  bool can_start();
  void provide_core(Platform& platform) override;
  Result<platform::SingleInstance*> build_shell(const AppContext& context, AppState& state) override;
  void tell_user(const std::string& text) override { tell_user_kavelo_cannot_start(text); }

 private:
  WebView2Loader loader_;
  WindowsKnownFolders folders_;
  std::unique_ptr<platform::CredentialStore> credentials_;
  std::unique_ptr<WindowsWindowSystem> windows_;
  std::unique_ptr<WindowsScreenGrabber> grabber_;
  std::unique_ptr<WebViewShell> shell_;
  std::unique_ptr<WindowsTray> tray_;
  std::unique_ptr<WindowsShortcuts> shortcuts_;
  std::unique_ptr<WindowsSingleInstance> single_;
  std::unique_ptr<WindowsDialogs> dialogs_;
  std::unique_ptr<WindowsUrlOpener> urls_;
};

bool WindowsDesktopBackend::can_start() {
  auto loader = load_webview2();
  if (!loader) {
    tell_user_kavelo_cannot_start(loader.error_text());
    return false;
  }
  loader_ = *loader;
  return true;
}

void WindowsDesktopBackend::provide_core(Platform& platform) {
  platform.folders = &folders_;
  credentials_ = make_windows_credential_store();
  platform.credentials = credentials_.get();
  windows_ = std::make_unique<WindowsWindowSystem>();
  grabber_ = std::make_unique<WindowsScreenGrabber>();
  platform.windows = windows_.get();
  platform.grabber = grabber_.get();
}

Result<platform::SingleInstance*> WindowsDesktopBackend::build_shell(const AppContext& context, AppState& state) {
  WebViewShellOptions options;
  options.files = context.files;
  options.windows = {context.main_window};
  options.allowed_window_ops = context.allowed_window_ops;
  const WindowsKnownFolders* folders = &folders_;
  options.captures_dir = [folders] { return captures_dir(folders); };
  // The web view's own data is bound to this machine: local, not roaming.
  if (auto local = folders_.local_app_data()) options.webview_data_dir = *local / "Kavelo" / "WebView2";

  auto shell = WebViewShell::create(std::move(options), loader_);
  if (!shell) return shell.error();
  shell_ = std::move(*shell);
  WebViewShell* s = shell_.get();

  tray_ = std::make_unique<WindowsTray>();
  shortcuts_ = std::make_unique<WindowsShortcuts>();
  single_ = std::make_unique<WindowsSingleInstance>(path_to_utf8(data_dir(folders)));
  // The installer asks the running instance to quit before it replaces or
  // removes the program: as "Quit Kavelo" from the tray.
  single_->set_quit_handler([&state] { on_tray_menu(state, "quit"); });
  dialogs_ = std::make_unique<WindowsDialogs>([s] { return s->window_handle("main"); });
  urls_ = std::make_unique<WindowsUrlOpener>();

  state.platform.shell = s;
  state.platform.app = s;
  state.platform.tray = tray_.get();
  state.platform.shortcuts = shortcuts_.get();
  state.platform.dialogs = dialogs_.get();
  state.platform.urls = urls_.get();
  return static_cast<platform::SingleInstance*>(single_.get());
}

}  // namespace kavelo::win_backend

namespace kavelo {

std::unique_ptr<DesktopBackend> make_desktop_backend() {
  return std::make_unique<win_backend::WindowsDesktopBackend>();
}

bool backend_can_start(DesktopBackend& backend) {
  // make_desktop_backend above made it.
  return static_cast<win_backend::WindowsDesktopBackend&>(backend).can_start();
}

}  // namespace kavelo
