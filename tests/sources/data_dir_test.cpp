#include "sources/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "base/test_dir.h"
#include "platform/fake/fake_known_folders.h"
#include "platform/linux/known_folders_linux.h"

namespace kavelo {
namespace {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(DataDir, CreatedOwnerOnlyUnderRoamingAndRecreatedOnDemand) {
  testing::TestDir dir;
  fake::FakeKnownFolders folders(dir.path());
  const fs::path expected = dir / "roaming" / "Kavelo";
  EXPECT_EQ(data_dir(&folders), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(mode_of(expected), 0700u);

  fs::remove_all(expected);
  EXPECT_EQ(data_file(&folders, "settings.json"), expected / "settings.json");
  EXPECT_TRUE(fs::is_directory(expected));

  EXPECT_EQ(captures_dir(&folders), expected / "captures");
  EXPECT_EQ(mode_of(expected / "captures"), 0700u);
}

TEST(DataDir, FallsBackToThePrivateFolderThenToNothing) {
  testing::TestDir dir;
  fake::FakeKnownFolders folders;
  folders.fallback = dir / "private";
  EXPECT_EQ(data_dir(&folders), dir / "private" / "Kavelo");

  folders.fallback.reset();
  EXPECT_TRUE(data_dir(&folders).empty());
  EXPECT_TRUE(data_file(&folders, "settings.json").empty());
  EXPECT_TRUE(captures_dir(&folders).empty());
  EXPECT_FALSE(captures_file(&folders, "x.jpg").has_value());
  EXPECT_TRUE(data_dir(nullptr).empty());
}

TEST(DataDir, PathIsWithinComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool within;
  };
  const Case cases[] = {
      {"/a/captures/x.jpg", "/a/captures", true},
      {"/a/captures/sub/x.jpg", "/a/captures/", true},
      {"/a/./captures//x.jpg", "/a/captures", true},
      {"/a/captures2/x.jpg", "/a/captures", false},
      {"/a/captures", "/a/captures", false},
      {"/a/captures/", "/a/captures", false},
      {"/a/x.jpg", "/a/captures", false},
      {"a/captures/x.jpg", "/a/captures", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
  }
}

TEST(DataDir, CapturesFileRefusesEverythingOutsideTheFolder) {
  testing::TestDir dir;
  fake::FakeKnownFolders folders(dir.path());
  const fs::path captures = captures_dir(&folders);
  std::ofstream(captures / "in.jpg") << "x";
  fs::create_directories(captures / "sub");
  std::ofstream(captures / "sub" / "deep.jpg") << "x";
  const fs::path sibling = captures.parent_path() / "captures2";
  fs::create_directories(sibling);
  std::ofstream(sibling / "s.jpg") << "x";
  std::ofstream(dir / "outside.jpg") << "x";
  fs::create_symlink(dir / "outside.jpg", captures / "link-out.jpg");
  fs::create_symlink(captures / "in.jpg", captures / "link-in.jpg");
  fs::create_directory_symlink(dir.path(), captures / "dir-link");

  struct Case {
    fs::path stored;
    bool allowed;
  };
  const Case cases[] = {
      {captures / "in.jpg", true},
      {captures / "sub" / "deep.jpg", true},
      {captures / "link-in.jpg", true},
      {captures / "sub" / ".." / "in.jpg", true},
      {captures / ".." / ".." / "outside.jpg", false},
      {dir / "outside.jpg", false},
      {sibling / "s.jpg", false},
      {captures / "link-out.jpg", false},
      {captures / "dir-link" / "outside.jpg", false},
      {captures / "missing.jpg", false},
      {captures, false},
      {captures / "sub", false},
      {"in.jpg", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(captures_file(&folders, c.stored).has_value(), c.allowed) << c.stored;
  }
}

// The Linux folders read the environment: each test starts without the
// variables and puts them back afterwards.
class LinuxFolders : public ::testing::Test {
 protected:
  static constexpr const char* VARIABLES[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"};
  void SetUp() override {
    for (const char* v : VARIABLES) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  linux_platform::LinuxKnownFolders folders;
};

TEST_F(LinuxFolders, XdgVariablesThenHome) {
  struct Case {
    const char* home;
    const char* config;
    const char* data;
    const char* roaming;
    const char* local;
  };
  const Case cases[] = {
      {"/h", nullptr, nullptr, "/h/.config", "/h/.local/share"},
      {"/h", "/c", "/d", "/c", "/d"},
      {"/h", "relative", "", "/h/.config", "/h/.local/share"},
  };
  for (const auto& c : cases) {
    ::setenv("HOME", c.home, 1);
    c.config ? ::setenv("XDG_CONFIG_HOME", c.config, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.data ? ::setenv("XDG_DATA_HOME", c.data, 1) : ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(folders.roaming_app_data(), fs::path(c.roaming));
    EXPECT_EQ(folders.local_app_data(), fs::path(c.local));
  }
  // Without HOME the user database still names a home folder.
  ::unsetenv("HOME");
  auto home = folders.home();
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->is_absolute());
}

TEST_F(LinuxFolders, PrivateFallbackIsOwnerOnlyAndNeverALink) {
  testing::TestDir dir;
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  const fs::path expected = dir / ("kavelo-" + std::to_string(::getuid()));

  EXPECT_EQ(folders.private_fallback(), expected);
  EXPECT_EQ(mode_of(expected), 0700u);

  fs::permissions(expected, fs::perms::owner_all | fs::perms::others_all);
  EXPECT_EQ(folders.private_fallback(), expected);
  EXPECT_EQ(mode_of(expected), 0700u);

  fs::remove(expected);
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", expected);
  EXPECT_FALSE(folders.private_fallback().has_value());
}

}  // namespace
}  // namespace kavelo
