#pragma once
// Saves of one file, off the saving thread and in order. Each save hands over
// the file's whole new content; content still waiting when newer content
// arrives is dropped, since only the latest counts. Writes run one at a time
// on the writer's own thread, so the file always ends with the content handed
// over last. Hand content over under the lock that orders the changes it
// holds: then the file never goes back to an older state.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/result.h"

namespace kavelo {

class OrderedFileWriter {
 public:
  using Write = std::function<Status(const std::filesystem::path&, std::string_view)>;

  // Writes with write_file_atomic (owner read and write only); a failed
  // write is logged and the next save tries again.
  OrderedFileWriter();
  // Writes with `write` (tests watch or hold the writes with it).
  explicit OrderedFileWriter(Write write);
  // Writes what is still waiting, then ends its thread.
  ~OrderedFileWriter();
  OrderedFileWriter(const OrderedFileWriter&) = delete;
  OrderedFileWriter& operator=(const OrderedFileWriter&) = delete;

  // Never waits for a write. An empty path (no data folder) is ignored.
  void save(std::filesystem::path path, std::string bytes);
  // Waits until the content handed over before this call is written.
  void flush();

 private:
  void run();
  void write_now(const std::filesystem::path& path, std::string_view bytes);

  Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<std::pair<std::filesystem::path, std::string>> waiting_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started by the first save
};

}  // namespace kavelo
