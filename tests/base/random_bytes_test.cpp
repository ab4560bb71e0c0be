#include "base/random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/uuid.h"

namespace kavelo {
namespace {

// A short read left unfilled would show as a zero tail: 32 zero bytes in a
// row from a real source are out of reach.
TEST(RandomBytes, FillsTheWholeBufferEveryTime) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32}, std::size_t{257},
                           std::size_t{1} << 20}) {
    std::vector<std::uint8_t> a(size), b(size);
    ASSERT_TRUE(fill_random(a)) << size;
    ASSERT_TRUE(fill_random(b)) << size;
    if (size < 32) continue;
    const auto zero = [](std::uint8_t x) { return x == 0; };
    EXPECT_FALSE(std::all_of(a.end() - 32, a.end(), zero)) << size;
    EXPECT_NE(a, b) << size;
  }
}

TEST(Uuid, IsAVersionFourUuidAndNeverRepeats) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_uuid();
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    ASSERT_TRUE(seen.insert(id).second) << id;
  }
}

}  // namespace
}  // namespace kavelo
