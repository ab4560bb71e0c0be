#pragma once
// The window shell on GTK 3 and WebKitGTK 4.1: each window a GtkWindow with
// one web view in it, the page and asset schemes on one web context, and the
// GTK main loop. What every shell shares is WindowHost's.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/window_host.h"

struct _WebKitWebContext;

namespace kavelo::linux_backend {

struct ShellOptions : WindowHostOptions {
  std::vector<std::uint8_t> icon_png;
  // A development service on loopback ("https://127.0.0.1:<port>") whose
  // images and videos the pages may show. At start the shell connects to it
  // once, checks the certificate it presents against `dev_service_ca_file`,
  // and trusts exactly that certificate, for that host alone. Certificate
  // checks stay on for everything else. Empty: no such service.
  std::string dev_service_url;
  std::filesystem::path dev_service_ca_file;
};

class GtkShell final : public WindowHost {
 public:
  // Initialises GTK on the calling thread; fails without a display.
  static Result<std::unique_ptr<GtkShell>> create(ShellOptions options);
  ~GtkShell() override;

  std::optional<platform::Monitor> primary_monitor() override;

  struct Window;  // one GTK window with its web view

 private:
  explicit GtkShell(ShellOptions options);

  std::unique_ptr<HostedWindow> create_impl(const platform::WindowConfig& config) override;
  void load_impl(HostedWindow& window, const std::string& uri) override;
  void evaluate_impl(HostedWindow& window, const std::string& script) override;
  void window_op_impl(HostedWindow& window, WindowOp op) override;
  void post_impl(std::function<void()> task) override;
  void loop_impl() override;
  void quit_loop_impl(int exit_code) override;

  void ensure_context();
  void connect_view(Window& w);
  void release_deferred();

  std::string dev_service_url_;
  std::filesystem::path dev_service_ca_file_;
  std::string bridge_script_;
  _WebKitWebContext* context_ = nullptr;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;

  // Pages after the first load once the first has drawn (or after a while):
  // they share its web process, whose one script thread would otherwise
  // split its time between them on the way to the first paint.
  bool first_drawn_ = false;
};

}  // namespace kavelo::linux_backend
