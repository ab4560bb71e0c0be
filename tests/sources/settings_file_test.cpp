/*
 * Checks how settings are turned into text and read back, and the start-up load and save around
 * the settings file. The record has three written forms: the indented file text, the compact JSON
 * string and an nlohmann value. Writing the defaults must give exact text, and a full record must
 * come back unchanged from each form. Reading rules are checked by the prefix of each error
 * message. A fixture with a fake-backed data folder checks two things: load_settings clamps
 * values, falls back to defaults on any error and never writes, while save_settings rewrites the
 * file and brings back a deleted folder.
 */
#include "sources/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "base/atomic_file.h"
#include "base/test_dir.h"
#include "backends/fake/known_folders_fake.h"
#include "sources/data_dir.h"

namespace kavelo {
namespace {
namespace fs = std::filesystem;

// The exact file text expected for the defaults. Keys come in record order with two-space indent
// and no trailing newline. The start-up test also cuts it at 100 characters to make a truncated
// file.
const char* const DEFAULT_FILE =
    "{\n"
    "  \"aspect\": \"16:9\",\n"
    "  \"longEdge\": 2048,\n"
    "  \"hideGrid\": true,\n"
    "  \"renderAfterCapture\": false,\n"
    "  \"hotkey\": \"Ctrl+Alt+G\",\n"
    "  \"miniBar\": true,\n"
    "  \"resolution\": \"2k\",\n"
    "  \"options\": 1,\n"
    "  \"keepGeometry\": true,\n"
    "  \"applyStyle\": true,\n"
    "  \"projectId\": null,\n"
    "  \"projectName\": null,\n"
    "  \"roomId\": null,\n"
    "  \"roomName\": null,\n"
    "  \"prompt\": \"\",\n"
    "  \"theme\": \"night\",\n"
    "  \"taught\": {},\n"
    "  \"projectAspects\": {}\n"
    "}";

// Starts from the defaults and applies one change. Non-capturing lambdas convert to this function
// pointer.
Settings with(void (*change)(Settings&)) {
  Settings s = default_settings();
  change(s);
  return s;
}

// A record with every field away from its default, maps included.
Settings full_record() {
  Settings s;
  s.aspect = "9:16";
  s.longEdge = 4096;
  s.hideGrid = false;
  s.renderAfterCapture = true;
  s.hotkey = "Ctrl+Shift+K";
  s.miniBar = false;
  s.resolution = "4k";
  s.options = 4;
  s.keepGeometry = false;
  s.applyStyle = false;
  s.projectId = "p1";
  // An embedded quote and a non-ASCII letter check escaping and UTF-8 handling in every form.
  s.projectName = "Villa \"Süd\"";
  // An empty string must stay distinct from the null that the defaults hold.
  s.roomId = "";
  s.roomName = "Kitchen\n";
  s.prompt = "warm light, 3\u2009pm";
  s.theme = "day";
  // 0.1f is not exactly representable and 3.4028235e38f is the largest finite float; both must
  // come back bit for bit. A key containing a colon must pass through unchanged.
  s.taught = {{"blender", {0, 24.5f, 0.1f, 3.4028235e38f}}, {"x:foo.exe", {1, 2, 3, 4}}};
  s.projectAspects = {{"p1", "9:16"}, {"p2", "1:1"}};
  return s;
}

TEST(SettingsFile, DefaultsWrittenByteForByte) {
  // The file form is indented, and the compact form carries the same keys in the same order with
  // no whitespace.
  EXPECT_EQ(settings_file_text(default_settings()), DEFAULT_FILE);
  EXPECT_EQ(settings_json(default_settings()),
            R"({"aspect":"16:9","longEdge":2048,"hideGrid":true,"renderAfterCapture":false,)"
            R"("hotkey":"Ctrl+Alt+G","miniBar":true,"resolution":"2k","options":1,)"
            R"("keepGeometry":true,"applyStyle":true,"projectId":null,"projectName":null,)"
            R"("roomId":null,"roomName":null,"prompt":"","theme":"night","taught":{},)"
            R"("projectAspects":{}})");
}

TEST(SettingsFile, EveryFormReadsBackUnchanged) {
  const Settings s = full_record();
  auto from_file = settings_from_text(settings_file_text(s));
  ASSERT_TRUE(from_file.ok()) << from_file.error_text();
  EXPECT_EQ(*from_file, s);
  auto from_compact = settings_from_text(settings_json(s));
  ASSERT_TRUE(from_compact.ok()) << from_compact.error_text();
  EXPECT_EQ(*from_compact, s);
  auto from_value = settings_from_value(settings_to_value(s));
  ASSERT_TRUE(from_value.ok()) << from_value.error_text();
  EXPECT_EQ(*from_value, s);
  // The value form carries the float widened exactly, not re-rounded.
  EXPECT_EQ(settings_to_value(s)["taught"]["blender"]["right"].get<double>(),
            static_cast<double>(0.1f));
}

TEST(SettingsFile, ReadingRules) {
  struct Case {
    const char* label;
    const char* text;
    std::optional<Settings> expected;  // none: an error starting with `error`
    const char* error = "";
  };
  // The array form is positional. A shorter array leaves the remaining fields at their defaults,
  // and 19 elements, one more than the 18 fields, is rejected as trailing characters. A key
  // repeated in the taught map keeps the later entry, but a repeated record or insets field is an
  // error. options must fit in 8 unsigned bits, so 300 and -1 both fail.
  const Case cases[] = {
      {"empty object", "{}", default_settings()},
      {"empty array", "[]", default_settings()},
      {"unknown key dropped", R"({"aspect":"4:3","colour":{"deep":[1,2]}})",
       with([](Settings& s) { s.aspect = "4:3"; })},
      {"short array", R"(["1:1",3072])", with([](Settings& s) {
         s.aspect = "1:1";
         s.longEdge = 3072;
       })},
      {"null optional reads as nothing", R"({"projectId":null})", default_settings()},
      {"empty optional text kept", R"({"projectId":""})",
       with([](Settings& s) { s.projectId = ""; })},
      {"taught entry as array",
       R"({"taught":{"revit":[0,24,0,0]}})",
       with([](Settings& s) { s.taught["revit"] = {0, 24, 0, 0}; })},
      {"taught key given twice keeps the later frame",
       R"({"taught":{"a":[1,1,1,1],"a":{"left":2,"top":2,"right":2,"bottom":2.5}}})",
       with([](Settings& s) { s.taught["a"] = {2, 2, 2, 2.5f}; })},
      {"insets object skips unknown keys",
       R"({"taught":{"a":{"left":1,"top":2,"right":3,"bottom":4,"z":null}}})",
       with([](Settings& s) { s.taught["a"] = {1, 2, 3, 4}; })},
      {"duplicate key", R"({"aspect":"1:1","aspect":"1:1"})", {},
       "duplicate field `aspect` at line 1 column"},
      {"19 elements",
       R"(["16:9",2048,true,false,"k",true,"2k",1,true,true,null,null,null,null,"","night",{},{},1])",
       {}, "trailing characters at line 1"},
      {"options 300", R"({"options":300})", {},
       "invalid value: integer `300`, expected an unsigned 8-bit integer"},
      {"options -1", R"({"options":-1})", {}, "invalid value: integer `-1`"},
      {"longEdge with a fraction", R"({"longEdge":2048.5})", {},
       "invalid type: floating point `2048.5`"},
      {"longEdge as a string", R"({"longEdge":"2048"})", {}, "invalid type: string \"2048\""},
      {"hideGrid as 1", R"({"hideGrid":1})", {},
       "invalid type: integer `1`, expected a boolean"},
      {"project aspects need strings", R"({"projectAspects":{"p":1}})", {},
       "invalid type: integer `1`, expected a string"},
      {"insets without bottom", R"({"taught":{"a":{"left":1,"top":2,"right":3}}})", {},
       "missing field `bottom`"},
      {"insets with a repeated key",
       R"({"taught":{"a":{"left":1,"left":1,"top":2,"right":3,"bottom":4}}})", {},
       "duplicate field `left`"},
      {"insets with five elements", R"({"taught":{"a":[1,2,3,4,5]}})", {},
       "trailing characters"},
      {"insets with three elements", R"({"taught":{"a":[1,2,3]}})", {},
       "invalid length 3, expected a frame record"},
      {"insets null", R"({"taught":{"a":[1,2,3,null]}})", {},
       "invalid type: null, expected a 32-bit float"},
      {"a string", R"("16:9")", {}, "invalid type: string \"16:9\", expected the settings record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = settings_from_text(c.text);
    if (c.expected) {
      ASSERT_TRUE(got.ok()) << got.error_text();
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error_text().rfind(c.error, 0), 0u) << got.error_text();
    }
  }
}

TEST(SettingsFile, ValueErrorsCarryNoPosition) {
  nlohmann::json v = settings_to_value(default_settings());
  v["longEdge"] = "big";
  EXPECT_EQ(settings_from_value(v).error_text(),
            "invalid type: string \"big\", expected an unsigned 32-bit integer");
  v = nlohmann::json::array();
  // Of the 19 elements, the null at index 1 fails as longEdge first, so the error names that field
  // and not the extra element.
  for (int i = 0; i < 19; ++i) v.push_back(nullptr);
  v[0] = "16:9";
  EXPECT_EQ(settings_from_value(v).error_text(),
            "invalid type: null, expected an unsigned 32-bit integer");
  v = settings_to_value(default_settings());
  // The nested initializer makes "a" map to the array [1,2,3], one value short of a frame.
  v["taught"] = {{"a", {1, 2, 3}}};
  EXPECT_EQ(settings_from_value(v).error_text(), "invalid length 3, expected a frame record");
}

TEST(SettingsFile, NonFiniteFrameNeverMakesTheFileUnreadable) {
  Settings s = default_settings();
  s.taught["bad"] = {0, std::numeric_limits<float>::quiet_NaN(), 0, 0};
  s.taught["inf"] = {std::numeric_limits<float>::infinity(), 0, 0, 0};
  s.taught["good"] = {1, 2, 3, 4};
  // A changed aspect shows that the other fields survive when frames are dropped.
  s.aspect = "1:1";

  // The page sees the unusable values as null...
  EXPECT_NE(settings_json(s).find(R"("bad":{"left":0.0,"top":null,)"), std::string::npos);
  // ...but the file and the merge value leave those frames out, so the rest survives.
  auto back = settings_from_text(settings_file_text(s));
  ASSERT_TRUE(back.ok()) << back.error_text();
  EXPECT_EQ(back->aspect, "1:1");
  EXPECT_EQ(back->taught, (std::unordered_map<std::string, Insets>{{"good", {1, 2, 3, 4}}}));
  auto merged = settings_from_value(settings_to_value(s));
  ASSERT_TRUE(merged.ok()) << merged.error_text();
  // The value form also drops both unusable frames, leaving one entry.
  EXPECT_EQ(merged->taught.size(), 1u);
}

class SettingsStartup : public ::testing::Test {
 protected:
  void store(const std::string& text) {
    // Binary mode writes the bytes exactly, so the byte-order mark and cut-off cases reach the
    // reader unchanged.
    std::ofstream(settings_path(&folders), std::ios::binary) << text;
  }
  testing::TestDir dir;
  fake_backend::FakeKnownFolders folders{dir.path()};
};

TEST_F(SettingsStartup, ReadsChecksAndFallsBackToDefaults) {
  struct Case {
    const char* label;
    std::optional<std::string> file;  // none: no file
    Settings expected;
  };
  // longEdge is clamped to the range 1024 to 4096, so 100 becomes 1024 and 9000 becomes 4096. An
  // unknown aspect such as "21:9" or "16:9 " goes back to the default while the other fields are
  // kept. Any parse or type error, including a byte-order mark or text after the value, discards
  // the whole file in favour of the defaults.
  const Case cases[] = {
      {"no file", std::nullopt, default_settings()},
      {"long edge below the range", R"({"longEdge":100})",
       with([](Settings& s) { s.longEdge = 1024; })},
      {"long edge above and an unknown aspect", R"({"longEdge":9000,"aspect":"21:9"})",
       with([](Settings& s) { s.longEdge = 4096; })},
      {"aspect with a trailing blank", R"({"aspect":"16:9 ","hideGrid":false})",
       with([](Settings& s) { s.hideGrid = false; })},
      {"negative long edge: nothing kept", R"({"hideGrid":false,"longEdge":-5})",
       default_settings()},
      {"long edge as a string", R"({"hideGrid":false,"longEdge":"2048"})", default_settings()},
      {"aspect twice", R"({"aspect":"1:1","aspect":"4:3"})", default_settings()},
      {"unknown key beside an allowed aspect", R"({"zoom":3,"aspect":"1:1"})",
       with([](Settings& s) { s.aspect = "1:1"; })},
      {"array form", R"(["1:1",3000])", with([](Settings& s) {
         s.aspect = "1:1";
         s.longEdge = 3000;
       })},
      {"text after the value", R"({"aspect":"1:1"} x)", default_settings()},
      {"byte-order mark", "\xEF\xBB\xBF{\"aspect\":\"1:1\"}", default_settings()},
      {"truncated file", std::string(DEFAULT_FILE).substr(0, 100), default_settings()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    // The previous case's file is removed; the error_code overload keeps a missing file from
    // throwing.
    fs::remove(settings_path(&folders), ec);
    if (c.file) store(*c.file);
    EXPECT_EQ(load_settings(&folders), c.expected);
    // Start-up never writes the file.
    EXPECT_EQ(fs::exists(settings_path(&folders)), c.file.has_value());
    if (c.file) {
      // The file must still hold exactly what was stored, since start-up never rewrites it.
      EXPECT_EQ(read_file(settings_path(&folders)).value(), *c.file);
    }
  }
}

TEST_F(SettingsStartup, SaveReplacesTheFileAndDropsUnknownKeys) {
  store(R"({"aspect":"4:3","unknown":true})");
  Settings s = load_settings(&folders);
  EXPECT_EQ(s.aspect, "4:3");
  s.prompt = "after";
  ASSERT_TRUE(save_settings(&folders, s).ok());
  const std::string text = read_file(settings_path(&folders)).value();
  // The unknown key read at load time is not written back, because only the record's fields are
  // saved.
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  // The saved text ends at the closing brace, with no trailing newline.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(load_settings(&folders), s);

  // The folder deleted while running comes back on the next save.
  fs::remove_all(data_dir(&folders));
  ASSERT_TRUE(save_settings(&folders, s).ok());
  EXPECT_EQ(load_settings(&folders), s);
}

TEST(SettingsFileNoFolder, SaveFailsAndLoadGivesDefaults) {
  // A fake with neither a root nor a fallback gives no data folder, so save reports failure and
  // load returns the defaults.
  fake_backend::FakeKnownFolders none;
  EXPECT_FALSE(save_settings(&none, full_record()).ok());
  EXPECT_EQ(load_settings(&none), default_settings());
}

}  // namespace
}  // namespace kavelo
