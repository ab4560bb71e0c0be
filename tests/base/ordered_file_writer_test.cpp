#include "base/ordered_file_writer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/held_disk.h"
#include "base/test_dir.h"

namespace kavelo {
namespace {
namespace fs = std::filesystem;
using testing::HeldDisk;

// Saves made while a write is under way wait for nothing; of those, only the
// last one reaches the disk, after the write under way.
TEST(OrderedFileWriter, SavesNeverWaitForTheDiskAndTheLatestIsWrittenLast) {
  HeldDisk disk;
  OrderedFileWriter writer(disk.writer());
  writer.save({}, "no data folder: nothing to write");
  disk.hold();
  writer.save("f", "1");
  ASSERT_TRUE(disk.wait_for_writes_started(1));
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
