#pragma once
// Work posted to the user-interface thread: a message-only window on that
// thread runs the tasks, in the order posted, from its message loop.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/result.h"

namespace kavelo::win_backend {

class UiQueue {
 public:
  // Call on the thread that will run the tasks.
  static Result<std::unique_ptr<UiQueue>> create();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Any thread. Tasks posted after the queue's window is gone are dropped.
  void post(std::function<void()> task);
  bool on_ui_thread() const { return std::this_thread::get_id() == thread_; }

 private:
  UiQueue() = default;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void drain();

  HWND window_ = nullptr;
  std::thread::id thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool drain_posted_ = false;
};

}  // namespace kavelo::win_backend
