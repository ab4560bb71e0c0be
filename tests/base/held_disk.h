#pragma once
// A disk for OrderedFileWriter whose writes wait while it is held, and which
// remembers what it was given; after the wait it passes each write on, when
// given somewhere to pass it.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ordered_file_writer.h"

namespace kavelo::testing {

class HeldDisk {
 public:
  explicit HeldDisk(OrderedFileWriter::Write then = {}) : then_(std::move(then)) {}

  OrderedFileWriter::Write writer() {
    return [this](const std::filesystem::path& path, std::string_view bytes) -> Status {
      {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        written_.emplace_back(bytes);
      }
      return then_ ? then_(path, bytes) : Status{};
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // False when fewer than n writes started within the limit.
  bool wait_for_writes_started(int n, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return started_ >= n; });
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  OrderedFileWriter::Write then_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int started_ = 0;
  std::vector<std::string> written_;
};

}  // namespace kavelo::testing
