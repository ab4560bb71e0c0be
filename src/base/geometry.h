#pragma once
// Screen and picture geometry in whole pixels: points, rectangles with
// exclusive right and bottom edges, and the two tests every part of the
// program does on them.
#include <algorithm>
#include <cstdint>

namespace kavelo {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Whether `p` lies inside `r` (the right and bottom edges are outside).
inline bool contains(const Rect& r, Point p) {
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

// The overlap of `a` and `b`. When they do not overlap the result is empty
// or inverted (right <= left or bottom <= top), never widened.
inline Rect intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

}  // namespace kavelo
