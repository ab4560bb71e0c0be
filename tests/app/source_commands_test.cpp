#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/source_json.h"
#include "commands_fixture.h"
#include "sources/data_dir.h"
#include "sources/source_store.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class SourceCommands : public testing::CommandsTest {
 protected:
  // A source whose image and window image exist in the captures folder.
  Source made(const std::string& id, const std::string& stem) {
    const fs::path captures = captures_dir(&folders);
    Source s;
    s.id = id;
    s.path = (captures / (stem + ".jpg")).string();
    s.windowImage = (captures / (stem + "-window.jpg")).string();
    s.thumb = "data:image/jpeg;base64,";
    s.app = "blender";
    s.appLabel = "Blender";
    s.method = "connector";
    s.aspect = "16:9";
    std::ofstream(s.path) << "jpeg";
    std::ofstream(*s.windowImage) << "jpeg";
    return s;
  }

  std::vector<std::string> ids(const std::vector<Source>& list) const {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
  }
};

struct RemoveCase {
  const char* name;
  std::vector<std::string> before;
  const char* id;
  std::vector<std::string> after;
  bool saved;
};

TEST_F(SourceCommands, RemoveSourceTable) {
  const RemoveCase cases[] = {
      {"the selected one in the middle", {"a", "b", "c"}, "b", {"a", "c"}, true},
      {"the newest", {"a", "b", "c"}, "a", {"b", "c"}, true},
      {"the last remaining", {"a"}, "a", {}, true},
      {"a missing id", {"a", "b"}, "z", {"a", "b"}, false},
      {"ids match case-sensitively", {"a", "b"}, "B", {"a", "b"}, false},
      {"ids match whole", {"ab", "b"}, "a", {"ab", "b"}, false},
      {"only the first of two equal ids", {"a", "b", "a"}, "a", {"b", "a"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Source> list;
    for (const auto& id : c.before) list.push_back(made(id, id + std::to_string(list.size())));
    state.sources = list;
    flush_saves(state);
    fs::remove(sources_path(&folders));
    app.clear();

    auto reply = call("remove_source", {{"id", c.id}});
    ASSERT_TRUE(reply.ok()) << reply.error_text();

    EXPECT_EQ(ids(state.sources), c.after);
    EXPECT_EQ(reply.value(), sources_json(state.sources));
    auto changed = events_named("sources-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload, reply.value());
    if (c.after.empty()) {
      EXPECT_EQ(reply.value(), "[]");
    }

    flush_saves(state);
    auto file = read_file(sources_path(&folders));
    EXPECT_EQ(file.ok(), c.saved);
    if (file.ok()) {
      EXPECT_EQ(ids(sources_from_text(file.value()).value()), c.after);
    }

    // The removed record's files are gone; every kept record's files stay.
    if (c.saved) {
      const auto gone = std::find_if(list.begin(), list.end(), [&](const Source& s) { return s.id == c.id; });
      EXPECT_FALSE(fs::exists(gone->path)) << gone->path;
      EXPECT_FALSE(fs::exists(*gone->windowImage)) << *gone->windowImage;
    }
    for (const auto& s : state.sources) {
      EXPECT_TRUE(fs::exists(s.path)) << s.path;
      EXPECT_TRUE(fs::exists(*s.windowImage)) << *s.windowImage;
    }
    for (const auto& s : list) {
      fs::remove(s.path);
      fs::remove(*s.windowImage);
    }
  }
}

TEST_F(SourceCommands, RemoveSourceLeavesFilesOutsideTheCapturesFolder) {
  Source s = made("a", "a");
  const fs::path outside = dir / "mine.jpg";
  std::ofstream(outside) << "keep";
  s.path = outside.string();
  state.sources = {s};
  ASSERT_EQ(ok("remove_source", {{"id", "a"}}), json::array());
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(*s.windowImage));
}

}  // namespace
}  // namespace kavelo
