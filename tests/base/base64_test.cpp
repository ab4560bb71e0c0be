#include "base/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

namespace kavelo {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases)
    EXPECT_EQ(base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size())), c.out);
}

}  // namespace
}  // namespace kavelo
