#pragma once
// A window shell on the shared WindowHost whose web view is only a record:
// every primitive the host asks of its backend is logged as "<what> <label>"
// (with the page's address or script after it where there is one), and the
// test plays the web view's side: messages from a page, a page's process
// ending, a native window going. Its loop runs posted tasks on the thread
// that made it until quit.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/window_host.h"

namespace kavelo::fake_backend {

class FakeWindowHost final : public WindowHost {
 public:
  explicit FakeWindowHost(WindowHostOptions options = {});

  std::optional<platform::Monitor> primary_monitor() override { return std::nullopt; }

  // Set before run(): start-up fails (the host is asked to quit with 1), or
  // the native window of these labels cannot be made.
  bool fail_start = false;
  std::set<std::string> refuse_windows;

  // The web view's side, on the user-interface thread. A message the page
  // awaits comes with its own reply, logged as "answer <label> <message>"
  // when used and "reply freed <label>" when let go of (each with " off the
  // ui thread" when it happens elsewhere).
  void page_sends(const std::string& label, std::string_view sender_uri, std::string_view text,
                  bool awaited = false);
  void page_navigates(const std::string& label);
  // Reloads the page (a new page) while the window's budget allows.
  void page_process_ends(const std::string& label);
  void native_window_goes(const std::string& label);
  AssetResponse request(std::string_view uri) const { return serve(uri); }

  // Any thread: what the host asked for, in order.
  std::vector<std::string> log() const;

 private:
  Status start_impl() override;
  std::unique_ptr<HostedWindow> create_impl(const platform::WindowConfig& config) override;
  void load_impl(HostedWindow& window, const std::string& uri) override;
  void evaluate_impl(HostedWindow& window, const std::string& script) override;
  void window_op_impl(HostedWindow& window, WindowOp op) override;
  void post_impl(std::function<void()> task) override;
  void loop_impl() override;
  void quit_loop_impl(int exit_code) override;

  class Reply;
  void record(std::string line);

  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> queue_;
  bool quitting_ = false;
};

}  // namespace kavelo::fake_backend
