#include "sources/source_store.h"

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <fstream>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/ordered_file_writer.h"
#include "base/source_json.h"
#include "base/test_dir.h"
#include "backends/fake/app_handle_fake.h"
#include "backends/fake/known_folders_fake.h"
#include "sources/data_dir.h"

namespace kavelo {
namespace {
namespace fs = std::filesystem;

class SourceStore : public ::testing::Test {
 protected:
  // The list as an owner holds it; `app_handle` may be set to null.
  SourceList list() { return SourceList{mutex, sources, writer, &folders, app_handle}; }

  // A source whose image (and window image) exist in the captures folder.
  Source made(const std::string& id, bool window_image = false) {
    const fs::path captures = captures_dir(&folders);
    Source s;
    s.id = id;
    s.path = (captures / (id + ".jpg")).string();
    s.thumb = "data:image/jpeg;base64,";
    s.app = "blender";
    s.appLabel = "Blender";
    s.method = "connector";
    s.aspect = "16:9";
    std::ofstream(s.path) << "jpeg";
    if (window_image) {
      s.windowImage = (captures / (id + "-window.jpg")).string();
      std::ofstream(*s.windowImage) << "jpeg";
    }
    return s;
  }

  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(s.id);
    return out;
  }

  std::vector<Source> stored() {
    writer.flush();
    return sources_from_text(read_file(sources_path(&folders)).value()).value();
  }

  testing::TestDir dir;
  fake_backend::FakeKnownFolders folders{dir.path()};
  fake_backend::FakeAppHandle app;
  platform::AppHandle* app_handle = &app;
  std::mutex mutex;
  std::vector<Source> sources;
  OrderedFileWriter writer;
};

TEST_F(SourceStore, NewSourcesGoFirstAndTheOldestLeaveWithTheirFiles) {
  for (const char* id : {"old1", "old2", "old3", "old4"}) sources.push_back(made(id, true));
  const std::vector<Source> before = sources;

  add_sources(list(), {made("first"), made("second"), made("third")});

  EXPECT_EQ(ids(), (std::vector<std::string>{"first", "second", "third", "old1", "old2"}));
  for (const auto& gone : {before[2], before[3]}) {
    EXPECT_FALSE(fs::exists(gone.path)) << gone.id;
    EXPECT_FALSE(fs::exists(*gone.windowImage)) << gone.id;
  }
  for (const auto& s : sources) EXPECT_TRUE(fs::exists(s.path)) << s.id;
  EXPECT_EQ(stored(), sources);
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "sources-changed");
  EXPECT_EQ(events[0].payload, sources_json(sources));
}

#if defined(__linux__)  // the saves are counted through inotify
// Counts the files written into one folder. Every whole-file save renames a
// fresh temporary file over its target; the kernel may merge repeated
// "moved to" events for the same target, so the renames are counted by the
// temporary files they move away.
class ReplacementCounter {
 public:
  explicit ReplacementCounter(const fs::path& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ReplacementCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReplacementCounter(const ReplacementCounter&) = delete;
  ReplacementCounter& operator=(const ReplacementCounter&) = delete;
  bool ok() const { return fd_ >= 0; }
  // The replacements since the last call.
  int count() {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got <= 0) return n;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        ++n;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

// A change of several sources is one save of the list, not one per record.
TEST_F(SourceStore, SeveralNewSourcesAreSavedOnce) {
  ReplacementCounter replaced(sources_path(&folders).parent_path());
  ASSERT_TRUE(replaced.ok());
  add_sources(list(), {made("first"), made("second"), made("third")});
  writer.flush();
  EXPECT_EQ(replaced.count(), 1);
  EXPECT_EQ(stored(), sources);
}
#endif

// Captures, imports and removals from several threads at once: the list on
// disk ends as the list in memory.
TEST_F(SourceStore, ABurstOfChangesLeavesTheLastListOnDisk) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        std::vector<Source> fresh{made(id)};
        add_sources(list(), std::move(fresh));
        if (i % 3 == 0) {
          std::lock_guard lock(mutex);
          std::erase_if(sources, [&](const Source& s) { return s.id == id; });
          queue_sources_save(writer, &folders, sources);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stored(), sources);
}

TEST_F(SourceStore, MoreThanFiveNewKeepOnlyTheFirstFive) {
  std::vector<Source> fresh;
  for (int i = 1; i <= 7; ++i) fresh.push_back(made("n" + std::to_string(i)));
  const std::vector<Source> given = fresh;
  add_sources(list(), std::move(fresh));
  EXPECT_EQ(ids(), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5"}));
  EXPECT_FALSE(fs::exists(given[5].path));
  EXPECT_FALSE(fs::exists(given[6].path));
  EXPECT_TRUE(fs::exists(given[4].path));
}

TEST_F(SourceStore, AddingNothingAnnouncesTheListAndWritesNoFile) {
  sources.push_back(made("only"));
  add_sources(list(), {});
  EXPECT_FALSE(fs::exists(sources_path(&folders)));
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].payload, sources_json(sources));

  app_handle = nullptr;  // no window shell: no event, no crash
  add_sources(list(), {made("next")});
  EXPECT_EQ(ids(), (std::vector<std::string>{"next", "only"}));
}

TEST_F(SourceStore, FilesOutsideTheCapturesFolderAreNeverDeleted) {
  const fs::path captures = captures_dir(&folders);
  const fs::path sibling = captures.parent_path() / "captures2";
  fs::create_directories(sibling);
  const fs::path outside = dir / "precious.jpg";
  std::ofstream(outside) << "keep";
  std::ofstream(sibling / "w.jpg") << "keep";
  if (testing::kHaveSymlinks) fs::create_symlink(outside, captures / "link.jpg");

  Source edited = made("edited");
  edited.path = outside.string();
  Source dotted = made("dotted");
  dotted.path = (captures / ".." / ".." / "precious.jpg").string();
  Source windowed = made("windowed");
  windowed.windowImage = (sibling / "w.jpg").string();
  Source linked = made("linked");
  linked.path = (captures / "link.jpg").string();
  sources = {edited, dotted, windowed};
  if (testing::kHaveSymlinks) sources.push_back(linked);

  std::vector<Source> fresh;
  for (int i = 0; i < 5; ++i) fresh.push_back(made("n" + std::to_string(i)));
  add_sources(list(), std::move(fresh));

  EXPECT_EQ(sources.size(), 5u);
  EXPECT_EQ(find_source(sources, "edited"), nullptr);  // left the list all the same
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(sibling / "w.jpg"));
  EXPECT_FALSE(fs::exists(windowed.path));  // its own image was inside: deleted
  if (testing::kHaveSymlinks) {
    EXPECT_TRUE(fs::is_symlink(captures / "link.jpg"));
  }
}

TEST_F(SourceStore, StartUpReadPrunesSourcesWhoseImageIsGone) {
  std::vector<Source> list;
  for (int i = 1; i <= 7; ++i) list.push_back(made("s" + std::to_string(i)));
  fs::remove(list[1].path);
  fs::remove(list[5].path);
  ASSERT_TRUE(save_sources(&folders, list).ok());
  const std::string file = read_file(sources_path(&folders)).value();

  const auto loaded = load_sources(&folders);
  std::vector<std::string> loaded_ids;
  for (const auto& s : loaded) loaded_ids.push_back(s.id);
  EXPECT_EQ(loaded_ids, (std::vector<std::string>{"s1", "s3", "s4", "s5", "s7"}));
  EXPECT_EQ(read_file(sources_path(&folders)).value(), file);  // not rewritten

  struct Case {
    const char* label;
    std::string text;
  };
  const Case unreadable[] = {
      {"empty object", "{}"},
      {"list twice", R"({"list":[],"list":[]})"},
      {"truncated", file.substr(0, file.size() / 2)},
  };
  for (const auto& c : unreadable) {
    std::ofstream(sources_path(&folders), std::ios::trunc) << c.text;
    EXPECT_TRUE(load_sources(&folders).empty()) << c.label;
  }
  fs::remove(sources_path(&folders));
  EXPECT_TRUE(load_sources(&folders).empty());
}

TEST_F(SourceStore, FindSourceMatchesTheWholeIdExactly) {
  sources = {made("abc-DEF"), made("abc")};
  ASSERT_NE(find_source(sources, "abc"), nullptr);
  EXPECT_EQ(find_source(sources, "abc")->id, "abc");
  EXPECT_EQ(find_source(sources, "ABC-def"), nullptr);
  EXPECT_EQ(find_source(sources, "abc-"), nullptr);
  EXPECT_EQ(find_source(sources, ""), nullptr);
}

}  // namespace
}  // namespace kavelo
