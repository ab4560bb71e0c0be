#pragma once
// A one-shot channel: one sender hands at most one value to one receiver,
// possibly on another thread. Dropping the sender without sending closes the
// channel, so a waiting receiver wakes at once instead of running out its time.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kavelo {

namespace one_shot_detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<one_shot_detail::Shared<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      s_ = std::move(other.s_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Delivers the value; false when the receiver has gone or a value was
  // already sent. The sender is spent either way.
  bool send(T value) {
    auto s = std::move(s_);
    if (!s) return false;
    std::lock_guard lock(s->mutex);
    s->sender_gone = true;
    if (s->receiver_gone || s->value) {
      s->ready.notify_all();
      return false;
    }
    s->value.emplace(std::move(value));
    s->ready.notify_all();
    return true;
  }

  bool valid() const { return s_ != nullptr; }

 private:
  void close() {
    auto s = std::move(s_);
    if (!s) return;
    std::lock_guard lock(s->mutex);
    s->sender_gone = true;
    s->ready.notify_all();
  }
  std::shared_ptr<one_shot_detail::Shared<T>> s_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::Shared<T>> s) : s_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      s_ = std::move(other.s_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { close(); }

  // Waits until a value arrives, the sender is dropped, or the deadline
  // passes. Returns the value, or nothing on a closed channel or time-out.
  template <class Clock, class Duration>
  std::optional<T> wait_until(std::chrono::time_point<Clock, Duration> deadline) {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->mutex);
    s_->ready.wait_until(lock, deadline, [&] { return s_->value.has_value() || s_->sender_gone; });
    if (!s_->value) return std::nullopt;
    std::optional<T> out = std::move(s_->value);
    s_->value.reset();
    return out;
  }

  template <class Rep, class Period>
  std::optional<T> wait_for(std::chrono::duration<Rep, Period> timeout) {
    return wait_until(std::chrono::steady_clock::now() + timeout);
  }

  // Marks the receiver gone: a later send reports failure.
  void close() {
    auto s = std::move(s_);
    if (!s) return;
    std::lock_guard lock(s->mutex);
    s->receiver_gone = true;
  }

 private:
  std::shared_ptr<one_shot_detail::Shared<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot_channel() {
  auto s = std::make_shared<one_shot_detail::Shared<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace kavelo
