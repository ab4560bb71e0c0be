#pragma once
// A shared handle that goes from absent to present once and then stays.
#include <memory>
#include <mutex>

namespace kavelo {

template <class T>
class SetOnce {
 public:
  // Returns false (and keeps the first value) when already set.
  bool set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace kavelo
