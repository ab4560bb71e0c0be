// What the link reads from outside: query strings, hello bodies, upload pids.
#include <gtest/gtest.h>

#include "hub/hello.h"
#include "hub/link_routes.h"
#include "hub/query.h"

namespace kavelo {
namespace {

// The last duplicate key wins and "+" means a space. Empty pairs are skipped, a key without "="
// gets an empty value, and only the first "=" splits. Malformed escapes stay literal, each invalid
// UTF-8 byte after decoding becomes U+FFFD, and NUL is kept.
TEST(DecodeQuery, FormRules) {
  struct Case {
    const char* query;
    QueryMap expected;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1&a=2", {{"a", "2"}}},
      {"view=Front+Left%21", {{"view", "Front Left!"}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"%2B=%2b", {{"+", "+"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"doc=%C3%A9t%C3%A9", {{"doc", "\xC3\xA9t\xC3\xA9"}}},
      {"doc=%FF%C3", {{"doc", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"%00=%0a", {{std::string(1, '\0'), "\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(decode_query(c.query), c.expected);
  }
}

TEST(ReadHello, AcceptsObjectAndArrayForms) {
  // Unknown keys are ignored, even duplicated ones or ones holding a nested pid. A null optional
  // counts as absent, and surrounding white space is allowed.
  auto h = read_hello(R"( {"view":"Top","app":"blender","pid":4242,"hostVersion":"3.4.1","extra":{"pid":1},
                         "extra":2,"document":null} )");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->app, "blender");
  EXPECT_EQ(h->pid, 4242u);
  EXPECT_FALSE(h->version);
  EXPECT_EQ(h->hostVersion, "3.4.1");
  EXPECT_FALSE(h->document);
  EXPECT_EQ(h->view, "Top");

  // 4294967295, the largest uint32, is still a valid pid.
  auto a = read_hello(R"(["rhino",4294967295,"1.0",null,"House.3dm",null])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->app, "rhino");
  EXPECT_EQ(a->pid, 4294967295u);
  EXPECT_EQ(a->version, "1.0");
  EXPECT_EQ(a->document, "House.3dm");
}

TEST(ReadHello, RefusesWhatIsNotAHello) {
  // Refused: duplicate app or pid, a missing or null field, a non-string version, a pid that is a
  // string, negative, fractional (even 1.0) or above uint32, keys in the wrong case, trailing
  // bytes, arrays of five or seven elements, a bare string, an empty body and invalid UTF-8.
  const char* bodies[] = {
      R"({"app":"blender","pid":1,"pid":2})",
      R"({"app":"blender","app":"rhino","pid":2})",
      R"({"app":"blender"})",
      R"({"pid":1})",
      R"({"app":"blender","pid":"1"})",
      R"({"app":"blender","pid":-1})",
      R"({"app":"blender","pid":1.5})",
      R"({"app":"blender","pid":1.0})",
      R"({"app":"blender","pid":4294967296})",
      R"({"app":null,"pid":1})",
      R"({"app":"blender","pid":1,"version":3})",
      R"({"App":"blender","pid":1})",
      R"({"app":"blender","pid":1} x)",
      R"({"app":"blender","pid":1}{})",
      R"(["blender",1,null,null,null])",
      R"(["blender",1,null,null,null,null,null])",
      R"("blender")",
      "",
      "{\"app\":\"bl\xFF\",\"pid\":1}",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(read_hello(body));
  }
}

TEST(UploadPid, DecimalWithOptionalPlus) {
  struct Case {
    const char* text;
    std::uint32_t pid;
  };
  // 0 stands for failure. Overflow, any sign but a single leading plus, white space and hex all
  // give 0, while leading zeros are accepted ("007" is 7).
  const Case cases[] = {{"42", 42},        {"+42", 42}, {"4294967295", 4294967295u}, {"4294967296", 0},
                        {"-1", 0},         {"4a", 0},   {"", 0},                     {"+", 0},
                        {"++1", 0},        {" 1", 0},   {"0x10", 0},                 {"007", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_upload_pid(c.text), c.pid);
  }
}

}  // namespace
}  // namespace kavelo
