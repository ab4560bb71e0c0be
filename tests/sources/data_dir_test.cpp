/*
 * Checks where the per-user data folder lives and how its paths are confined. The folder comes
 * from the known-folders backend: the roaming folder first, then the backend's private fallback,
 * and otherwise an empty path. The folder and its captures subfolder are expected to be owner-only
 * and to be recreated whenever a path inside them is asked for. path_is_within and captures_file
 * are expected to accept only paths that lie inside the captures folder. A fake backend rooted at
 * a scratch folder drives the shared cases, and platform blocks check the real Windows shell
 * folders and the Linux environment rules.
 */
#include "sources/data_dir.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <fstream>

#include "base/test_dir.h"
#include "backends/fake/known_folders_fake.h"
#if defined(_WIN32)
#include <windows.h>

#include "backends/windows/known_folders_win.h"
#else
#include "backends/linux/known_folders_linux.h"
#endif

namespace kavelo {
namespace {
namespace fs = std::filesystem;

// Owner-only in POSIX permission bits; on Windows the profile's access list
// keeps the folder the user's own, and there are no bits to check.
void expect_owner_only([[maybe_unused]] const fs::path& p) {
#if !defined(_WIN32)
  // lstat rather than stat, so a link is judged as itself and not by its target.
  struct stat st {};
  ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // The mask 07777 drops the file-type bits but keeps setuid, setgid and sticky, so any of those
  // also fails the check; a plain drwx------ folder has mode 040700, which masks to 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
#endif
}

TEST(DataDir, CreatedOwnerOnlyUnderRoamingAndRecreatedOnDemand) {
  testing::TestDir dir;
  fake_backend::FakeKnownFolders folders(dir.path());
  // The fake rooted at the scratch folder answers roaming with its "roaming" subfolder, and the
  // data folder is the app's folder inside it.
  const fs::path expected = dir / "roaming" / "Kavelo";
  EXPECT_EQ(data_dir(&folders), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  expect_owner_only(expected);

  // The folder is deleted first, so the check below shows that data_file creates the folder again
  // rather than relying on the earlier call.
  fs::remove_all(expected);
  EXPECT_EQ(data_file(&folders, "settings.json"), expected / "settings.json");
  EXPECT_TRUE(fs::is_directory(expected));

  EXPECT_EQ(captures_dir(&folders), expected / "captures");
  expect_owner_only(expected / "captures");
}

TEST(DataDir, FallsBackToThePrivateFolderThenToNothing) {
  testing::TestDir dir;
  // Built without a root, this fake gives no roaming folder, so only the fallback set next can
  // supply one.
  fake_backend::FakeKnownFolders folders;
  folders.fallback = dir / "private";
  EXPECT_EQ(data_dir(&folders), dir / "private" / "Kavelo");

  // With the fallback gone as well, every accessor reports that there is no folder: an empty path,
  // or no value for captures_file. A null backend gives the same empty result.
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
  // Trailing separators, "." and doubled slashes make no difference. "captures2" shares the text
  // prefix but not the whole component, so it is refused. The folder itself is not within itself,
  // and a relative path is never within an absolute folder.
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
  fake_backend::FakeKnownFolders folders(dir.path());
  const fs::path captures = captures_dir(&folders);
  // The tree holds a file directly inside, a nested file, a sibling folder whose name extends
  // "captures", and a file outside everything.
  std::ofstream(captures / "in.jpg") << "x";
  fs::create_directories(captures / "sub");
  std::ofstream(captures / "sub" / "deep.jpg") << "x";
  const fs::path sibling = captures.parent_path() / "captures2";
  fs::create_directories(sibling);
  std::ofstream(sibling / "s.jpg") << "x";
  std::ofstream(dir / "outside.jpg") << "x";
  // Links need a privilege on Windows: without them the link cases drop out.
  std::error_code no_links;
  // The error_code overloads keep a failure from throwing. Each later link is tried only while the
  // earlier ones succeeded, so no_links keeps the first failure.
  fs::create_symlink(dir / "outside.jpg", captures / "link-out.jpg", no_links);
  if (!no_links) fs::create_symlink(captures / "in.jpg", captures / "link-in.jpg", no_links);
  if (!no_links) fs::create_directory_symlink(dir.path(), captures / "dir-link", no_links);
#if !defined(_WIN32)
  // On POSIX links must work, so the link cases can never be skipped there without notice.
  ASSERT_FALSE(no_links) << no_links.message();
#endif

  struct Case {
    fs::path stored;
    bool allowed;
  };
  // Only existing regular files whose real location is inside captures are allowed. A link to an
  // inside file and a ".." that stays inside both pass. Links leading out, escapes through "..",
  // the sibling folder, a missing file, the folder itself, a subfolder, a relative path and an
  // empty path are all refused.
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
    if (no_links && c.stored.filename().string().find("link") != std::string::npos) continue;
    // This catches "dir-link/outside.jpg", whose file name does not contain "link" and so gets
    // past the check above.
    if (no_links && c.stored.parent_path().filename() == "dir-link") continue;
    EXPECT_EQ(captures_file(&folders, c.stored).has_value(), c.allowed) << c.stored;
  }
}

#if defined(_WIN32)
// Against the real shell folders, roaming must be an absolute, existing folder that differs from
// the local one, and the data folder is created inside it.
TEST(WindowsFolders, ShellFoldersHoldTheDataFolder) {
  win_backend::WindowsKnownFolders folders;
  const auto roaming = folders.roaming_app_data();
  const auto local = folders.local_app_data();
  ASSERT_TRUE(roaming && local);
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_TRUE(fs::is_directory(*roaming));
  EXPECT_NE(*roaming, *local);
  EXPECT_EQ(data_dir(&folders), *roaming / "Kavelo");
  EXPECT_TRUE(fs::is_directory(*roaming / "Kavelo"));
}

// The user's roaming folder redirected to a folder that is not there, for
// this process alone: its HKEY_CURRENT_USER is a volatile key of the test's
// own, whose shell folders name the missing folder.
class MissingRoamingFolder {
 public:
  // The key name carries the process id, so concurrent test processes do not collide.
  // REG_OPTION_VOLATILE keeps the key from outliving the session.
  explicit MissingRoamingFolder(const fs::path& missing) {
    const std::wstring name = L"Software\\Kavelo test " + std::to_wstring(::GetCurrentProcessId());
    hive_name_ = name;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &hive_, nullptr);
    const std::wstring value = missing.wstring();
    // AppData is written under both shell-folder keys, so whichever one is consulted names the
    // missing folder. The byte count includes the terminating null: (size + 1) * sizeof(wchar_t).
    for (const wchar_t* folders : {L"User Shell Folders", L"Shell Folders"}) {
      HKEY key = nullptr;
      const std::wstring path = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\") + folders;
      ::RegCreateKeyExW(hive_, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      ::RegSetValueExW(key, L"AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
      ::RegCloseKey(key);
    }
    // The redirection is in force only when this call succeeds, and the test refuses to run
    // otherwise.
    overridden_ = ::RegOverridePredefKey(HKEY_CURRENT_USER, hive_) == ERROR_SUCCESS;
  }
  // The override is undone first, so the delete below acts on the real HKEY_CURRENT_USER and not
  // on the key it was redirected to.
  ~MissingRoamingFolder() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(hive_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, hive_name_.c_str());
  }
  bool active() const { return overridden_; }

 private:
  std::wstring hive_name_;
  HKEY hive_ = nullptr;
  bool overridden_ = false;
};

TEST(WindowsFolders, WithoutTheRoamingFolderTheDataFolderIsInTheTemporaryFolder) {
  // The process id keeps the path unique. Any leftover from an earlier run is removed, so the
  // folder is surely absent.
  const fs::path missing = fs::path(L"C:\\kavelo-missing-" + std::to_wstring(::GetCurrentProcessId())) / "Roaming";
  std::error_code ec;
  fs::remove_all(missing.parent_path(), ec);
  win_backend::WindowsKnownFolders folders;
  {
    MissingRoamingFolder redirect(missing);
    ASSERT_TRUE(redirect.active());
    EXPECT_EQ(folders.roaming_app_data(), std::nullopt) << "a folder that is not there is not resolved";
    // With roaming unresolved and a private fallback present, the data folder is expected in the
    // temporary folder.
    EXPECT_EQ(data_dir(&folders), fs::temp_directory_path() / "Kavelo");
  }
  // Checked after the redirection ends: resolving a missing roaming folder must not create it.
  EXPECT_FALSE(fs::exists(missing)) << "nothing is created where the roaming folder should be";
  fs::remove_all(missing.parent_path(), ec);
  EXPECT_EQ(data_dir(&folders), *folders.roaming_app_data() / "Kavelo") << "the redirection is over";
}
#else
// The Linux folders read the environment: each test starts without the
// variables and puts them back afterwards.
class LinuxFolders : public ::testing::Test {
 protected:
  static constexpr const char* VARIABLES[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"};
  void SetUp() override {
    for (const char* v : VARIABLES) {
      const char* old = std::getenv(v);
      // An absent variable is stored as nullopt, not as an empty string, so TearDown can unset it
      // instead of setting it empty.
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // The last argument 1 to setenv overwrites whatever value the test left behind.
      value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  linux_backend::LinuxKnownFolders folders;
};

TEST_F(LinuxFolders, XdgVariablesThenHome) {
  struct Case {
    const char* home;
    const char* config;
    const char* data;
    const char* roaming;
    const char* local;
  };
  // The XDG variables win only when they hold an absolute path. A relative or empty value falls
  // back to the HOME-based default, as in the third case.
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
  // The fallback is expected as a per-user folder, named with the uid, directly under TMPDIR.
  const fs::path expected = dir / ("kavelo-" + std::to_string(::getuid()));

  EXPECT_EQ(folders.private_fallback(), expected);
  expect_owner_only(expected);

  // This loosens the folder to 0707, and the next call must tighten it back to 0700.
  fs::permissions(expected, fs::perms::owner_all | fs::perms::others_all);
  EXPECT_EQ(folders.private_fallback(), expected);
  expect_owner_only(expected);

  fs::remove(expected);
  fs::create_directory(dir / "elsewhere");
  // The folder is replaced by a link to another folder, and the fallback is then refused outright
  // rather than followed.
  fs::create_directory_symlink(dir / "elsewhere", expected);
  EXPECT_FALSE(folders.private_fallback().has_value());
}

#endif

}  // namespace
}  // namespace kavelo
