#include "base/source_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace kavelo {
namespace {

Source full_source() {
  Source s;
  s.id = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  s.path = "/data/Kavelo/captures/0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b.jpg";
  s.thumb = "data:image/jpeg;base64,AAAA";
  s.app = "blender";
  s.appLabel = "Blender 3.4";
  s.view = "Camera";
  s.document = "villa.blend";
  s.method = "child";
  s.width = 2048;
  s.height = 1152;
  s.aspect = "16:9";
  s.createdAt = 1765700000123;
  s.uploadedUrl = "https://example.test/u.jpg";
  s.savedToRoom = "room-1";
  s.windowImage = "/data/Kavelo/captures/0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b-window.jpg";
  s.detected = Rect{10, 20, -30, 40};
  s.client = Rect{0, 0, 1920, 1080};
  s.dpi = 144;
  s.imageScale = 1.5f;
  return s;
}

Source minimal_source() {
  Source s;
  s.id = "a";
  s.path = "p";
  s.thumb = "t";
  s.app = "upload";
  s.appLabel = "Upload";
  s.method = "upload";
  s.aspect = "1:1";
  return s;
}

TEST(SourceJson, WritesFieldsInDeclaredOrderWithNulls) {
  EXPECT_EQ(source_json(minimal_source()),
            R"({"id":"a","path":"p","thumb":"t","app":"upload","appLabel":"Upload","view":null,)"
            R"("document":null,"method":"upload","width":0,"height":0,"aspect":"1:1",)"
            R"("createdAt":0,"uploadedUrl":null,"savedToRoom":null,"windowImage":null,)"
            R"("detected":null,"client":null,"dpi":null,"imageScale":null})");
  Source s = minimal_source();
  s.detected = Rect{1, 2, 3, 4};
  s.imageScale = 2.0f;
  s.document = "\xff";
  const std::string text = source_json(s);
  EXPECT_NE(text.find(R"("detected":{"left":1,"top":2,"right":3,"bottom":4})"), std::string::npos);
  EXPECT_NE(text.find(R"("imageScale":2.0})"), std::string::npos);
  EXPECT_NE(text.find("\"document\":\"\xEF\xBF\xBD\""), std::string::npos);

  EXPECT_EQ(store_json({}), R"({"list":[]})");
  EXPECT_EQ(sources_json({}), "[]");
  EXPECT_EQ(capture_result_json({}, std::nullopt), R"({"sources":[],"note":null})");
  EXPECT_EQ(capture_result_json(CaptureResult{{minimal_source()}, "2 views"}),
            R"({"sources":[)" + source_json(minimal_source()) + R"(],"note":"2 views"})");
}

TEST(SourceJson, StoreReadsBackWhatItWrote) {
  Source odd = full_source();
  odd.imageScale = 0.1f;
  odd.createdAt = std::numeric_limits<std::uint64_t>::max();
  odd.detected = Rect{std::numeric_limits<std::int32_t>::min(), 0, 0,
                      std::numeric_limits<std::int32_t>::max()};
  const std::vector<Source> list = {full_source(), minimal_source(), odd};
  auto back = sources_from_text(store_json(list));
  ASSERT_TRUE(back.ok()) << back.error_text();
  EXPECT_EQ(*back, list);

  // A non-finite scale is written as null and reads back as nothing.
  Source nan = minimal_source();
  nan.imageScale = std::numeric_limits<float>::quiet_NaN();
  auto read = sources_from_text(store_json({nan}));
  ASSERT_TRUE(read.ok()) << read.error_text();
  EXPECT_FALSE(read->at(0).imageScale.has_value());
}

// A stored list holding one source object: the required fields, with some
// replaced ("" leaves a key out) and some added.
std::string one_source(std::vector<std::pair<std::string, std::string>> changes) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"id", R"("a")"},        {"path", R"("p")"},     {"thumb", R"("t")"},
      {"app", R"("x")"},       {"appLabel", R"("X")"}, {"method", R"("auto")"},
      {"width", "1"},          {"height", "2"},        {"aspect", R"("1:1")"},
      {"createdAt", "3"}};
  for (const auto& change : changes) {
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&](const auto& f) { return f.first == change.first; });
    if (it == fields.end()) {
      fields.push_back(change);
    } else {
      it->second = change.second;
    }
  }
  std::string text = R"({"list":[{)";
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (value.empty()) continue;
    if (!first) text += ",";
    first = false;
    text += "\"" + key + "\":" + value;
  }
  return text + "}]}";
}

TEST(SourceJson, ReadingRules) {
  const std::string min_array =
      R"(["a","p","t","upload","Upload",null,null,"upload",0,0,"1:1",0,null,null,null,null,null,null,null])";
  struct Case {
    const char* label;
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {"required fields only", one_source({}), true},
      {"empty object", "{}", false},
      {"list twice", R"({"list":[],"list":[]})", false},
      {"other keys skipped", R"({"version":2,"list":[]})", true},
      {"array holding the list", "[[]]", true},
      {"array with two elements", "[[],[]]", false},
      {"empty array", "[]", false},
      {"text after", R"({"list":[]}x)", false},
      {"optional fields null", one_source({{"view", "null"}, {"dpi", "null"}, {"client", "null"}}),
       true},
      {"thumb absent", one_source({{"thumb", ""}}), false},
      {"required field null", one_source({{"thumb", "null"}}), false},
      {"a key given twice", one_source({{"method", R"("auto","method":"auto")"}}),
       false},
      {"unknown key skipped", one_source({{"extra", "[1,{}]"}}), true},
      {"source as 19 elements", "{\"list\":[" + min_array + "]}", true},
      {"source as 18 elements", "{\"list\":[" + min_array.substr(0, min_array.size() - 6) + "]}",
       false},
      {"source as 20 elements", "{\"list\":[" + min_array.substr(0, min_array.size() - 1) + ",1]]}",
       false},
      {"rect as four integers", one_source({{"client", "[0,0,10,10]"}}), true},
      {"rect as three", one_source({{"client", "[0,0,10]"}}), false},
      {"rect without bottom", one_source({{"client", R"({"left":0,"top":0,"right":1})"}}), false},
      {"rect beyond 32 bits", one_source({{"client", "[0,0,2147483648,0]"}}), false},
      {"rect with fractions", one_source({{"detected", "[0,0,1.5,0]"}}), false},
      {"negative width", one_source({{"width", "-1"}}), false},
      {"dpi with a fraction", one_source({{"dpi", "96.0"}}), false},
      {"integer scale", one_source({{"imageScale", "2"}}), true},
      {"created at 2^64-1", one_source({{"createdAt", "18446744073709551615"}}), true},
      {"created at 2^64", one_source({{"createdAt", "18446744073709551616"}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = sources_from_text(c.text);
    EXPECT_EQ(got.ok(), c.readable) << c.text << (got.ok() ? "" : ": " + got.error_text());
  }
}

}  // namespace
}  // namespace kavelo
