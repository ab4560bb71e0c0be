#pragma once
// A window shell for tests: windows are records, every operation is logged as
// "<op> <label>", and nothing is drawn.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_shell.h"

namespace kavelo::fake_backend {

class FakeWindowShell : public platform::WindowShell {
 public:
  struct Window {
    platform::WindowConfig config;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    std::function<bool()> on_close;
  };

  bool has_window(std::string_view label) override;
  Status create_window(const platform::WindowConfig& config) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status set_close_handler(std::string_view label, std::function<bool()> on_close) override;
  std::optional<platform::Monitor> primary_monitor() override;
  void set_command_handler(platform::CommandHandler handler) override;
  // Runs on_ready, then `while_running` (the user's doings while the loop
  // runs), and returns the quit code.
  int run(std::function<void()> on_ready) override;
  void quit(int exit_code) override;
  bool on_ui_thread() const override { return true; }

  // Test controls.
  std::optional<Window> window(std::string_view label) const;
  std::vector<std::string> operations() const;
  void minimize(std::string_view label);
  // Asks the window to close as the user would; true when it was closed.
  bool request_close(std::string_view label);
  // The monitors primary_monitor chooses from; empty means none.
  std::vector<platform::Monitor> monitors;
  platform::CommandHandler command_handler() const;
  std::optional<int> quit_code() const;
  std::function<void()> while_running;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<std::string> ops_;
  platform::CommandHandler handler_;
  std::optional<int> quit_code_;
};

}  // namespace kavelo::fake_backend
