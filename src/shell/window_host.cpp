#include "shell/window_host.h"

#include <cstdlib>

#include "base/log.h"

namespace kavelo {

WindowHost::WindowHost(WindowHostOptions options)
    : options_(std::move(options)), ui_thread_(std::this_thread::get_id()) {}

WindowHost::~WindowHost() = default;

bool WindowHost::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

void WindowHost::post_to_ui(std::function<void()> task) { post_impl(std::move(task)); }

void WindowHost::on_ui(std::function<void()> op) {
  if (on_ui_thread()) {
    op();
  } else {
    post_impl(std::move(op));
  }
}

bool WindowHost::has_window(std::string_view label) {
  std::lock_guard lock(handles_mutex_);
  return handles_.find(label) != handles_.end();
}

void* WindowHost::native_handle(std::string_view label) {
  std::lock_guard lock(handles_mutex_);
  auto it = handles_.find(label);
  return it == handles_.end() ? nullptr : it->second;
}

HostedWindow* WindowHost::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Status WindowHost::create_window(const platform::WindowConfig& config) {
  if (has_window(config.label)) return make_error("a window " + config.label + " exists already");
  on_ui([this, config] { create(config); });
  return {};
}

void WindowHost::create(const platform::WindowConfig& config) {
  if (find(config.label)) return;
  std::unique_ptr<HostedWindow> made = create_impl(config);
  if (!made) return;
  made->label = config.label;
  HostedWindow& w = *made;
  {
    std::lock_guard lock(handles_mutex_);
    handles_.emplace(config.label, w.handle);
  }
  windows_.emplace(config.label, std::move(made));
  page_changed(w);
  load_impl(w, page_uri(config.page));
  if (config.visible) window_op_impl(w, WindowOp::Show);
  trace_step(config.label + " window created");
}

void WindowHost::forget(HostedWindow& window) {
  {
    std::lock_guard lock(handles_mutex_);
    handles_.erase(window.label);
  }
  auto it = windows_.find(window.label);
  if (it == windows_.end() || it->second.get() != &window) return;
  gone_.push_back(std::move(it->second));
  windows_.erase(it);
  post_impl([this] { gone_.clear(); });
}

void WindowHost::drop_windows() {
  {
    std::lock_guard lock(handles_mutex_);
    handles_.clear();
  }
  windows_.clear();
  gone_.clear();
}

bool WindowHost::keeps_open(HostedWindow& window) { return window.on_close && window.on_close(); }

Status WindowHost::window_op(std::string_view label, WindowOp op) {
  if (!has_window(label)) return make_error("no window " + std::string(label));
  on_ui([this, l = std::string(label), op] {
    if (HostedWindow* w = find(l)) window_op_impl(*w, op);
  });
  return {};
}

Status WindowHost::show(std::string_view label) { return window_op(label, WindowOp::Show); }
Status WindowHost::hide(std::string_view label) { return window_op(label, WindowOp::Hide); }
Status WindowHost::unminimize(std::string_view label) { return window_op(label, WindowOp::Unminimize); }
Status WindowHost::focus(std::string_view label) { return window_op(label, WindowOp::Focus); }

Status WindowHost::set_close_handler(std::string_view label, std::function<bool()> on_close) {
  if (!has_window(label)) return make_error("no window " + std::string(label));
  on_ui([this, l = std::string(label), on_close = std::move(on_close)]() mutable {
    if (HostedWindow* w = find(l)) w->on_close = std::move(on_close);
  });
  return {};
}

void WindowHost::set_command_handler(platform::CommandHandler handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

int WindowHost::run(std::function<void()> on_ready) {
  const Status started = start_impl();
  for (const auto& config : options_.windows) create(config);
  if (on_ready && started) post_impl(std::move(on_ready));
  loop_impl();
  return exit_code_;
}

void WindowHost::quit(int exit_code) {
  on_ui([this, exit_code] {
    exit_code_ = exit_code;
    quit_loop_impl(exit_code);
  });
}

void WindowHost::emit(std::string_view event, std::string payload_json) {
  std::string message = event_message(event, payload_json);
  if (message.empty()) return;  // an event that cannot be sent is dropped
  // Tests watch the events' names (never their payloads) on standard error.
  static const bool trace = [] {
    const char* hooks = std::getenv("KAVELO_TEST_HOOKS");
    return hooks && std::string_view(hooks) == "1";
  }();
  if (trace) log_line("event " + std::string(event));
  on_ui([this, script = receive_script(message)] {
    for (auto& [label, w] : windows_) evaluate_impl(*w, script);
  });
}

void WindowHost::page_changed(HostedWindow& window) { window.page = ++pages_; }

// A page numbers its calls afresh after every load, so a reply meant for the
// page that asked must never reach the page that replaced it: it goes only
// while the window still shows the page the message came from.
WindowHost::Sender WindowHost::reply_sender(const std::string& label, std::unique_ptr<PageReply> reply) {
  const HostedWindow* w = find(label);
  const std::uint64_t page = w ? w->page : 0;
  // The command's responder may be let go of on any thread: the reply is
  // freed on the user-interface thread all the same.
  std::shared_ptr<PageReply> shared;
  if (reply) {
    shared.reset(reply.release(), [this](PageReply* r) {
      if (on_ui_thread()) {
        delete r;
      } else {
        post_impl([owned = std::shared_ptr<PageReply>(r)] {});
      }
    });
  }
  return [this, page, shared](const std::string& to, std::string message) {
    if (!shared) message = receive_script(message);
    on_ui([this, page, shared, to, message = std::move(message)] {
      HostedWindow* now = find(to);
      if (page == 0 || !now || now->page != page) return;
      if (shared) {
        shared->answer(message);
      } else {
        evaluate_impl(*now, message);
      }
    });
  };
}

AssetResponse WindowHost::serve(std::string_view uri) const {
  const auto dir = options_.captures_dir ? options_.captures_dir() : std::filesystem::path();
  return serve_shell_request(uri, options_.files, dir);
}

BridgeHost WindowHost::bridge_host() {
  BridgeHost host;
  // The window is looked up again when the operation runs: it may be gone.
  host.window_op = [this](const std::string& label, const std::string& name) {
    const auto op = page_window_op(name);
    if (!op) return;
    page_op_impl([this, label, op = *op] {
      if (HostedWindow* w = find(label)) window_op_impl(*w, op);  // may close the window
    });
  };
  host.emit = [this](std::string_view event, std::string payload) { emit(event, std::move(payload)); };
  host.command_handler = [this] {
    std::lock_guard lock(handler_mutex_);
    return handler_;
  };
  return host;
}

void WindowHost::page_message(const std::string& label, std::string_view sender_uri, std::string_view text,
                              std::unique_ptr<PageReply> reply) {
  BridgeHost host = bridge_host();
  host.send = reply_sender(label, std::move(reply));
  BridgeOutcome outcome = handle_bridge_message(host, options_.allowed_window_ops, label, sender_uri, text);
  if (outcome == BridgeOutcome::Foreign && !warned_foreign_) {
    log_line("refused a bridge message from a page that is not Kavelo's");
    warned_foreign_ = true;
  }
}

bool WindowHost::may_reload(HostedWindow& window) {
  if (!window.reloads.take(ReloadBudget::Clock::now())) {
    log_line("the page of the " + window.label + " window keeps ending; not loading it again");
    return false;
  }
  log_line("the page of the " + window.label + " window ended; loading it again");
  return true;
}

}  // namespace kavelo
