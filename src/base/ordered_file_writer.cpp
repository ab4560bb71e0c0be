#include "base/ordered_file_writer.h"

#include <system_error>

#include "base/atomic_file.h"
#include "base/log.h"

namespace kavelo {

OrderedFileWriter::OrderedFileWriter()
    : OrderedFileWriter([](const std::filesystem::path& path, std::string_view bytes) {
        return write_file_atomic(path, bytes);
      }) {}

OrderedFileWriter::OrderedFileWriter(Write write) : write_(std::move(write)) {}

OrderedFileWriter::~OrderedFileWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void OrderedFileWriter::save(std::filesystem::path path, std::string bytes) {
  if (path.empty()) return;
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: write here, still one at a time and in order.
      write_now(path, bytes);
      return;
    }
  }
  waiting_.emplace(std::move(path), std::move(bytes));
  lock.unlock();
  wake_.notify_one();
}

void OrderedFileWriter::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !waiting_ && !writing_; });
}

void OrderedFileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return waiting_ || stopping_; });
    if (!waiting_) return;
    auto [path, bytes] = std::move(*waiting_);
    waiting_.reset();
    writing_ = true;
    lock.unlock();
    write_now(path, bytes);
    lock.lock();
    writing_ = false;
    if (!waiting_) idle_.notify_all();
  }
}

void OrderedFileWriter::write_now(const std::filesystem::path& path, std::string_view bytes) {
  if (Status written = write_(path, bytes); !written) log_line(written.error_text());
}

}  // namespace kavelo
