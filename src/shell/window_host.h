#pragma once
// What every window shell does the same whatever its web view: the windows by
// label (kept on the user-interface thread, their labels mirrored for other
// threads), carrying each operation onto that thread, the page bridge's glue,
// events to every page, and reloading a page whose process ended.
//
// A backend derives from WindowHost and gives only the primitives in which
// web views differ, the protected *_impl hooks: make a window with its web
// view, load a page, run a script, the window operations, post to and run
// the user-interface thread's loop. Its web view's scheme and message hooks
// hand what they receive to serve() and page_message(); a web view that can
// answer a message through the page's own wait for it hands a PageReply with
// it, and replies then go that way instead of through a script.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/app_handle.h"
#include "platform/window_shell.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/reload_budget.h"
#include "shell/window_op.h"

namespace kavelo {

// What every window shell is given; a backend may add options of its own.
struct WindowHostOptions {
  EmbeddedFiles files;
  std::vector<platform::WindowConfig> windows;  // created when the loop starts
  WindowOpAllowList allowed_window_ops;
  std::function<std::filesystem::path()> captures_dir;  // the asset scope
  std::filesystem::path webview_data_dir;               // the web view's own data: storage, caches
};

// One window as the host keeps it. Each backend's window derives from it and
// adds its native parts.
struct HostedWindow {
  virtual ~HostedWindow() = default;
  std::string label;
  void* handle = nullptr;  // the native window, handed to other threads by label
  std::function<bool()> on_close;
  ReloadBudget reloads;
  std::uint64_t page = 0;  // the page it shows, unique over the host's life (page_changed)
};

// The way back to the page that sent one message, where the web view gives
// one: the page is waiting for the answer to that very message. The host
// answers at most once and only while the window still shows that page, and
// uses and frees it on the user-interface thread only. Freed unanswered, it
// leaves the web view to end the page's wait.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void answer(const std::string& message) = 0;
};

class WindowHost : public platform::WindowShell, public platform::AppHandle {
 public:
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // platform::WindowShell (primary_monitor is the backend's)
  bool has_window(std::string_view label) final;
  Status create_window(const platform::WindowConfig& config) final;
  Status show(std::string_view label) final;
  Status hide(std::string_view label) final;
  Status unminimize(std::string_view label) final;
  Status focus(std::string_view label) final;
  Status set_close_handler(std::string_view label, std::function<bool()> on_close) final;
  void set_command_handler(platform::CommandHandler handler) final;
  int run(std::function<void()> on_ready) final;
  void quit(int exit_code) final;
  bool on_ui_thread() const final;

  // platform::AppHandle
  void emit(std::string_view event, std::string payload_json) final;
  void post_to_ui(std::function<void()> task) final;

 protected:
  // The calling thread becomes the user-interface thread.
  explicit WindowHost(WindowHostOptions options);

  // The backend's primitives. All but post_impl run on the user-interface thread.
  //
  // Anything the loop needs before the first window. An error means the
  // backend has told the user and asked to quit: on_ready does not run.
  virtual Status start_impl() { return {}; }
  // Makes the window of `config` with its web view, hidden and without a
  // page; none when it cannot (the backend logs why).
  virtual std::unique_ptr<HostedWindow> create_impl(const platform::WindowConfig& config) = 0;
  // Starts loading the page at `uri` in the window's web view.
  virtual void load_impl(HostedWindow& window, const std::string& uri) = 0;
  // Runs `script` in the window's page, if it has one by now.
  virtual void evaluate_impl(HostedWindow& window, const std::string& script) = 0;
  virtual void window_op_impl(HostedWindow& window, WindowOp op) = 0;
  // Any thread: runs `task` on the user-interface thread, in the order posted.
  virtual void post_impl(std::function<void()> task) = 0;
  // Runs the loop until quit_loop_impl.
  virtual void loop_impl() = 0;
  virtual void quit_loop_impl(int exit_code) = 0;
  // Runs a window operation a page asked for, from within the web view's
  // message handler: at once unless the web view forbids what it may do there.
  virtual void page_op_impl(std::function<void()> op) { op(); }

  // For the backend, on the user-interface thread.
  const WindowHostOptions& host_options() const { return options_; }
  using Windows = std::map<std::string, std::unique_ptr<HostedWindow>, std::less<>>;
  const Windows& windows() const { return windows_; }
  HostedWindow* find(std::string_view label);
  // Asks the window's close handler; true when it keeps the window open.
  static bool keeps_open(HostedWindow& window);
  // The native window is going: the host forgets it, and frees its record
  // once the signal or message being handled has returned (or with the host).
  void forget(HostedWindow& window);
  // Frees every window's record at once, for the backend's destructor.
  void drop_windows();
  // The answer to a request under the page or the asset scheme.
  AssetResponse serve(std::string_view uri) const;
  // One message from the page at `sender_uri` in the window `label`, with its
  // own way back or none (replies then run a script in the page). Either
  // way its replies reach only that page, not one that replaced it since.
  void page_message(const std::string& label, std::string_view sender_uri, std::string_view text,
                    std::unique_ptr<PageReply> reply = nullptr);
  // The window shows a new page, or is about to (loaded, reloaded or
  // navigated): replies to the page it showed before are dropped. Backends
  // call it for every navigation they start or see.
  void page_changed(HostedWindow& window);
  // A window's page ended: true when it may be loaded again (and logs which).
  bool may_reload(HostedWindow& window);
  // Any thread: the native window of `label`, or none.
  void* native_handle(std::string_view label);

 private:
  // Runs `op` on the user-interface thread: now when called there, else posted in order.
  void on_ui(std::function<void()> op);
  void create(const platform::WindowConfig& config);
  Status window_op(std::string_view label, WindowOp op);
  using Sender = std::function<void(const std::string& label, std::string message)>;
  // The way back to the page now shown in `label`: its own reply, or a script.
  Sender reply_sender(const std::string& label, std::unique_ptr<PageReply> reply);
  BridgeHost bridge_host();  // all but `send`, which is per message

  WindowHostOptions options_;
  std::thread::id ui_thread_;
  Windows windows_;  // user-interface thread only
  std::uint64_t pages_ = 0;  // the last page number given, user-interface thread only
  std::vector<std::unique_ptr<HostedWindow>> gone_;  // forgotten, freed by the loop's next turn

  std::mutex handles_mutex_;
  std::map<std::string, void*, std::less<>> handles_;  // mirrors `windows_` for other threads

  std::mutex handler_mutex_;
  platform::CommandHandler handler_;

  int exit_code_ = 0;
  bool warned_foreign_ = false;
};

}  // namespace kavelo
