#pragma once
// The window shell: native windows, each hosting one page of the program, found
// by label ("main", "minibar"), the command bridge into the dispatcher, and the
// user-interface thread's event loop.
//
// Window operations may be called from any thread: the backend carries each one
// to the user-interface thread and performs them in the order they were issued.
// An operation on a label that has no window does nothing and fails.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/window_system.h"

namespace kavelo::platform {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// A window to create. Sizes and positions are logical pixels.
struct WindowConfig {
  std::string label;
  std::string page;  // a page of the embedded files, with its query: "index.html?view=minibar"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> x;  // no position: centred when `centered`, else the system's choice
  std::optional<double> y;
  bool centered = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focused = true;
  bool visible = true;
  bool file_drop = true;
  std::optional<Rgba> background;
};

// One command call from a page. `args` is the call's argument object as sent.
struct CommandRequest {
  std::string window;  // label of the calling page's window
  std::string name;
  nlohmann::json args;
};
// Answers a call once: JSON text, or the error text.
using CommandResponder = std::function<void(Result<std::string>)>;
// Returns false when the name is not a command; the bridge then answers
// "Command <name> not found".
using CommandHandler = std::function<bool(CommandRequest, CommandResponder)>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual bool has_window(std::string_view label) = 0;
  // Creates and (when `visible`) shows the window; its page starts loading.
  virtual Status create_window(const WindowConfig& config) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  // `on_close` runs on the user-interface thread when the user or a page asks
  // the window to close; it returns true to keep the window open.
  virtual Status set_close_handler(std::string_view label, std::function<bool()> on_close) = 0;

  // The primary monitor (where the system has none marked, its first one);
  // none when the system reports no monitor. Bounds in physical pixels.
  virtual std::optional<Monitor> primary_monitor() = 0;

  virtual void set_command_handler(CommandHandler handler) = 0;

  // Runs the event loop on the calling thread, which becomes the user-interface
  // thread; `on_ready` runs once the windows of the configuration exist.
  // Returns the exit code given to quit().
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit(int exit_code) = 0;
  virtual bool on_ui_thread() const = 0;
};

}  // namespace kavelo::platform
