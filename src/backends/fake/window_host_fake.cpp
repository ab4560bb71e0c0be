/*
 * Backs WindowHost with a text log: each *_impl primitive appends a line, and test-side calls feed
 * events into the host's page_message, page_changed and forget. Posted tasks wait in a deque under
 * queue_mutex_, and loop_impl runs them one at a time until quit_loop_impl sets quitting_.
 */
#include "backends/fake/window_host_fake.h"

namespace kavelo::fake_backend {

namespace {

const char* op_name(WindowOp op) {
  switch (op) {
    case WindowOp::Show: return "show";
    case WindowOp::Hide: return "hide";
    case WindowOp::Unminimize: return "unminimize";
    case WindowOp::Focus: return "focus";
    case WindowOp::Minimize: return "minimize";
    case WindowOp::ToggleMaximize: return "toggleMaximize";
    case WindowOp::StartDragging: return "startDragging";
    case WindowOp::Close: return "close";
  }
  return "?";
}

}  // namespace

class FakeWindowHost::Reply final : public PageReply {
 public:
  Reply(FakeWindowHost& host, std::string label) : host_(host), label_(std::move(label)) {}
  // Logging at destruction lets a test check that an awaited reply was released, and on which
  // thread.
  ~Reply() override { host_.record("reply freed " + label_ + where()); }
  void answer(const std::string& message) override { host_.record("answer " + label_ + " " + message + where()); }

 private:
  std::string where() const { return host_.on_ui_thread() ? "" : " off the ui thread"; }

  FakeWindowHost& host_;
  std::string label_;
};

FakeWindowHost::FakeWindowHost(WindowHostOptions options) : WindowHost(std::move(options)) {}

void FakeWindowHost::record(std::string line) {
  std::lock_guard lock(log_mutex_);
  log_.push_back(std::move(line));
}

std::vector<std::string> FakeWindowHost::log() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

Status FakeWindowHost::start_impl() {
  if (!fail_start) return {};
  quit(1);
  return make_error("no web view");
}

std::unique_ptr<HostedWindow> FakeWindowHost::create_impl(const platform::WindowConfig& config) {
  // A refused label returns null without logging a create line.
  if (refuse_windows.count(config.label)) return nullptr;
  record("create " + config.label);
  auto w = std::make_unique<HostedWindow>();
  // The handle is the window's own address, giving each window a distinct non-null handle.
  w->handle = w.get();
  return w;
}

void FakeWindowHost::load_impl(HostedWindow& window, const std::string& uri) {
  record("load " + window.label + " " + uri);
}

void FakeWindowHost::evaluate_impl(HostedWindow& window, const std::string& script) {
  record("evaluate " + window.label + " " + script);
}

void FakeWindowHost::window_op_impl(HostedWindow& window, WindowOp op) {
  record(std::string(op_name(op)) + " " + window.label);
  // A close the host keeps open is only logged; otherwise the native window goes at once, logged
  // as "destroyed <label>" and forgotten.
  if (op == WindowOp::Close && !keeps_open(window)) native_window_goes(window.label);
}

void FakeWindowHost::post_impl(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(task));
  queue_changed_.notify_one();
}

void FakeWindowHost::loop_impl() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
      // quitting_ is checked before the queue, so tasks still queued at quit are not run by the
      // loop.
      if (quitting_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs outside queue_mutex_, so it may post further tasks.
    task();
  }
}

void FakeWindowHost::quit_loop_impl(int) {
  std::lock_guard lock(queue_mutex_);
  quitting_ = true;
  queue_changed_.notify_one();
}

void FakeWindowHost::page_sends(const std::string& label, std::string_view sender_uri, std::string_view text,
                                bool awaited) {
  // Only an awaited message gets a Reply; otherwise the host receives null.
  page_message(label, sender_uri, text, awaited ? std::make_unique<Reply>(*this, label) : nullptr);
}

void FakeWindowHost::page_navigates(const std::string& label) {
  if (HostedWindow* w = find(label)) page_changed(*w);
}

void FakeWindowHost::page_process_ends(const std::string& label) {
  // When may_reload refuses, nothing is logged and the page is left unchanged.
  if (HostedWindow* w = find(label); w && may_reload(*w)) {
    record("reload " + label);
    page_changed(*w);
  }
}

void FakeWindowHost::native_window_goes(const std::string& label) {
  if (HostedWindow* w = find(label)) {
    record("destroyed " + label);
    forget(*w);
  }
}

}  // namespace kavelo::fake_backend
