#include "base/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "base/path_utf8.h"
#include "base/test_dir.h"

namespace kavelo {
namespace {
namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Permission bits are POSIX's; on Windows the folder's access list decides.
#if !defined(_WIN32)
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(AtomicFile, WritesExactModeRegardlessOfUmask) {
  testing::TestDir dir;
  struct Case {
    mode_t umask_value;
    fs::perms mode;
    unsigned expected;
  };
  const Case cases[] = {
      {022, PRIVATE_FILE, 0600},
      {0, PRIVATE_FILE, 0600},
      {077, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read,
       0644},
  };
  int i = 0;
  for (const auto& c : cases) {
    const mode_t old = ::umask(c.umask_value);
    const fs::path file = dir / ("f" + std::to_string(i++));
    ASSERT_TRUE(write_file_atomic(file, "content", c.mode).ok());
    ::umask(old);
    EXPECT_EQ(mode_of(file), c.expected);
    EXPECT_EQ(read_file(file).value(), "content");
  }
}
#endif

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFiles) {
  testing::TestDir dir;
  const fs::path file = dir / "settings.json";
  ASSERT_TRUE(write_file_atomic(file, std::string(10000, 'a')).ok());
  ASSERT_TRUE(write_file_atomic(file, "short").ok());
  EXPECT_EQ(read_file(file).value(), "short");
  ASSERT_TRUE(write_file_atomic(file, "").ok());
  EXPECT_EQ(read_file(file).value(), "");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  testing::TestDir dir;
  // Target is a non-empty folder: the rename fails after the data is written.
  const fs::path folder = dir / "taken";
  fs::create_directory(folder);
  std::ofstream(folder / "inside") << "x";
  auto st = write_file_atomic(folder, "new");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error_text().find("Couldn't write taken"), std::string::npos);
  EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary left behind

  // A missing folder: nothing is created anywhere.
  EXPECT_FALSE(write_file_atomic(dir / "missing" / "f.json", "x").ok());
  EXPECT_FALSE(write_file_atomic(fs::path(), "x").ok());

  const fs::path file = dir / "kept.json";
  ASSERT_TRUE(write_file_atomic(file, "old").ok());
#if defined(_WIN32)
  // A program holding the file open without delete sharing: the replace is
  // refused and the old content stays.
  HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto refused = write_file_atomic(file, "new");
  ::CloseHandle(held);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error_text().find("Couldn't write kept.json: replace: "), std::string::npos)
      << refused.error_text();
  EXPECT_EQ(read_file(file).value(), "old");
  EXPECT_EQ(entries_in(dir.path()), 2u);
#else
  // A read-only folder: the old content stays.
  if (::geteuid() != 0) {  // root ignores folder permissions
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write_file_atomic(file, "new").ok());
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(read_file(file).value(), "old");
  }
#endif
}

// Names are UTF-8 inside the program whatever the platform's own encoding.
TEST(AtomicFile, NamesBeyondAsciiRoundTripAsUtf8) {
  testing::TestDir dir;
  const std::string name = "Entw\xC3\xBCrfe \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x8F\xA0.json";
  const fs::path file = dir.path() / path_from_utf8(name);
  ASSERT_TRUE(write_file_atomic(file, "content").ok());
  ASSERT_TRUE(write_file_atomic(file, "replaced").ok());
  EXPECT_EQ(read_file(path_from_utf8(path_to_utf8(file))).value(), "replaced");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(path_to_utf8(e.path().filename()));
  EXPECT_THAT(names, ::testing::ElementsAre(name));

  auto missing = write_file_atomic(dir.path() / "missing" / path_from_utf8(name), "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error_text().find("Couldn't write " + name + ": create"), std::string::npos)
      << missing.error_text();
}

// A reader running beside the writer only ever sees one whole version.
TEST(AtomicFile, ReadersNeverSeeAPartialFile) {
  testing::TestDir dir;
  const fs::path file = dir / "sources.json";
  const std::string a(64 * 1024, 'a');
  const std::string b(3 * 1024, 'b');
  ASSERT_TRUE(write_file_atomic(file, a).ok());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto got = read_file(file);
      if (!got.ok() || (*got != a && *got != b)) ++torn;
    }
  });
  // Counted rather than asserted: the reader must be joined whatever happens.
  int failed_writes = 0;
  for (int i = 0; i < 300; ++i) failed_writes += write_file_atomic(file, i % 2 ? a : b).ok() ? 0 : 1;
  done = true;
  reader.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace kavelo
