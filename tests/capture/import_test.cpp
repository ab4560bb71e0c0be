#include "capture/import.h"

#include <gtest/gtest.h>

namespace kavelo {
namespace {

TEST(DocumentName, WithoutTheLastExtension) {
  struct Case {
    const char* path;
    std::optional<std::string> document;
  } cases[] = {{"/a/house.final.png", "house.final"}, {"/a/.hidden", ".hidden"}, {"/a/plain", "plain"},
               {"/a/dir/", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(document_name(c.path), c.document) << c.path;
}

}  // namespace
}  // namespace kavelo
