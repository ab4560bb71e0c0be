#include "base/geometry.h"

#include <gtest/gtest.h>

namespace kavelo {
namespace {

TEST(Geometry, RightAndBottomEdgesAreOutside) {
  const Rect r{10, 20, 30, 40};
  const struct {
    Point p;
    bool inside;
  } cases[] = {
      {{10, 20}, true},  {{29, 39}, true},  {{30, 20}, false}, {{10, 40}, false},
      {{9, 25}, false},  {{15, 19}, false}, {{-5, -5}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains(r, c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(contains(Rect{5, 5, 5, 5}, Point{5, 5})) << "an empty rectangle holds no point";
}

TEST(Geometry, IntersectionNeverWidens) {
  EXPECT_EQ(intersect(Rect{0, 0, 100, 50}, Rect{20, -10, 120, 30}), (Rect{20, 0, 100, 30}));
  EXPECT_EQ(intersect(Rect{0, 0, 10, 10}, Rect{2, 3, 4, 5}), (Rect{2, 3, 4, 5}));
  // Apart: an inverted rectangle (callers clamp or measure it as empty).
  const Rect apart = intersect(Rect{0, 0, 10, 10}, Rect{20, 20, 30, 30});
  EXPECT_LE(apart.right, apart.left);
  EXPECT_LE(apart.bottom, apart.top);
}

}  // namespace
}  // namespace kavelo
