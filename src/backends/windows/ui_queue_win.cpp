/*
 * Runs tasks posted from any thread on the thread that created the queue, through a message-only
 * window whose procedure drains the task list when the drain message arrives. post appends under
 * the mutex and keeps at most one drain message pending. drain swaps the whole list out under the
 * lock and runs it unlocked, so a task may post again. The destructor clears the window's user
 * data before destroying it, so a drain message still pending finds no queue.
 */
#include "backends/windows/ui_queue_win.h"

#include <memory>

#include "base/win_text.h"

namespace kavelo::win_backend {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"KaveloUiQueue";
constexpr UINT DRAIN_MESSAGE = WM_APP + 7;

}  // namespace

Result<std::unique_ptr<UiQueue>> UiQueue::create() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // A class already registered by an earlier queue in this module is reused instead of being
  // registered again.
  if (!::GetClassInfoExW(instance, WINDOW_CLASS, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &UiQueue::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = WINDOW_CLASS;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return make_error("cannot register the queue's window class: " + windows_error_text(::GetLastError()));
    }
  }
  std::unique_ptr<UiQueue> queue(new UiQueue);
  queue->thread_ = std::this_thread::get_id();
  queue->window_ = ::CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!queue->window_) return make_error("cannot create the queue's window: " + windows_error_text(::GetLastError()));
  ::SetWindowLongPtrW(queue->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
  return queue;
}

UiQueue::~UiQueue() {
  HWND w;
  {
    std::lock_guard lock(mutex_);
    w = window_;
    window_ = nullptr;
  }
  if (w) {
    ::SetWindowLongPtrW(w, GWLP_USERDATA, 0);
    ::DestroyWindow(w);
  }
}

void UiQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!window_) return;
  tasks_.push_back(std::move(task));
  // One pending drain message covers every task added before drain swaps the list out; if
  // PostMessageW fails, the flag stays false and the next post tries again.
  if (drain_posted_) return;
  drain_posted_ = ::PostMessageW(window_, DRAIN_MESSAGE, 0, 0) != FALSE;
}

void UiQueue::drain() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    drain_posted_ = false;
  }
  for (auto& t : tasks) t();
}

LRESULT CALLBACK UiQueue::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == DRAIN_MESSAGE) {
    if (auto* queue = reinterpret_cast<UiQueue*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) queue->drain();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace kavelo::win_backend
