#pragma once
// The window shell on GTK 3 and WebKitGTK 4.1: web-view windows by label, the
// page and asset schemes, the command bridge and the event loop. Also the
// application handle (events to every page, work posted to the UI thread).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_handle.h"
#include "platform/window_shell.h"
#include "shell/asset_server.h"

namespace kavelo::linux_backend {

struct ShellOptions {
  EmbeddedFiles files;
  std::vector<platform::WindowConfig> windows;  // created when the loop starts
  std::map<std::string, std::set<std::string>> allowed_window_ops;  // by window label
  std::function<std::filesystem::path()> captures_dir;  // the asset scope
  std::filesystem::path webview_data_dir;               // local storage, caches
  std::vector<std::uint8_t> icon_png;
  // A development service on loopback ("https://127.0.0.1:<port>") whose
  // images and videos the pages may show. At start the shell connects to it
  // once, checks the certificate it presents against `dev_service_ca_file`,
  // and trusts exactly that certificate, for that host alone. Certificate
  // checks stay on for everything else. Empty: no such service.
  std::string dev_service_url;
  std::filesystem::path dev_service_ca_file;
};

class GtkShell : public platform::WindowShell, public platform::AppHandle {
 public:
  // Initialises GTK on the calling thread; fails without a display.
  static Result<std::unique_ptr<GtkShell>> create(ShellOptions options);
  ~GtkShell() override;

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

  struct Window;  // one GTK window with its web view
  struct Impl;

 private:
  explicit GtkShell(ShellOptions options);
  // Runs `op` on the UI thread: now when called there, else posted in order.
  void on_ui(std::function<void()> op);

  std::unique_ptr<Impl> impl_;
};

}  // namespace kavelo::linux_backend
