#include "base/ordered_file_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/test_dir.h"

namespace kavelo {
namespace {
namespace fs = std::filesystem;

// A disk whose writes wait while it is held, and which remembers what it
// was given.
class HeldDisk {
 public:
  OrderedFileWriter::Write writer() {
    return [this](const fs::path&, std::string_view bytes) -> Status {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      written_.emplace_back(bytes);
      return {};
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
  void wait_for_writes_started(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int started_ = 0;
  std::vector<std::string> written_;
};

// Saves made while a write is under way wait for nothing; of those, only the
// last one reaches the disk, after the write under way.
TEST(OrderedFileWriter, SavesNeverWaitForTheDiskAndTheLatestIsWrittenLast) {
  HeldDisk disk;
  OrderedFileWriter writer(disk.writer());
  writer.save({}, "no data folder: nothing to write");
  disk.hold();
  writer.save("f", "1");
  disk.wait_for_writes_started(1);
  for (const char* bytes : {"2", "3", "4"}) writer.save("f", bytes);
  disk.release();
  writer.flush();
  EXPECT_EQ(disk.written(), (std::vector<std::string>{"1", "4"}));

  writer.save("f", "5");
  writer.flush();
  EXPECT_EQ(disk.written(), (std::vector<std::string>{"1", "4", "5"}));
}

// Many threads save in the order a lock gives them, as the settings and the
// sources are saved: the file on disk ends with the last state, and no
// temporary file is left beside it.
TEST(OrderedFileWriter, ABurstOfSavesLeavesTheLastStateOnDisk) {
  testing::TestDir dir;
  const fs::path file = dir / "state.json";
  OrderedFileWriter writer;
  std::mutex state_mutex;
  int state = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        std::lock_guard lock(state_mutex);
        ++state;
        writer.save(file, std::to_string(state));
      }
    });
  }
  for (auto& t : threads) t.join();
  writer.flush();
  EXPECT_EQ(read_file(file).value(), "800");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The content still waiting when the writer goes is written first.
TEST(OrderedFileWriter, EndingWritesWhatIsWaiting) {
  testing::TestDir dir;
  const fs::path file = dir / "state.json";
  {
    OrderedFileWriter writer;
    for (int i = 1; i <= 50; ++i) writer.save(file, std::to_string(i));
  }
  EXPECT_EQ(read_file(file).value(), "50");
}

}  // namespace
}  // namespace kavelo
