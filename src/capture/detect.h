#pragma once
// Line detection: a picture is split along thin uniform bands whose
// brightness differs from both sides (the separators between a program's
// panels), and one of the regions between them is chosen.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/source.h"
#include "capture/image.h"
#include "platform/window_system.h"

namespace kavelo {

// max(0, right - left) x max(0, bottom - top), in 64 bits.
std::int64_t rect_area(const Rect& r);

// Grey levels, one byte per pixel, of a block of a picture: (77 R + 150 G +
// 29 B) >> 8, in picture coordinates.
struct GreyImage {
  Rect bounds;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(std::int32_t x, std::int32_t y) const {
    return pixels[std::size_t(y - bounds.top) * std::size_t(bounds.right - bounds.left) + std::size_t(x - bounds.left)];
  }
};

// The grey of `bounds` (inside the picture) of an RGB or RGBA picture.
GreyImage make_grey(ImageView picture, Rect bounds);

enum class ScanDirection { Columns, Rows };

// Separator positions inside `r` (within the grey block), increasing.
std::vector<std::int32_t> find_separators(const GreyImage& grey, Rect r, ScanDirection dir);

// The parts of `r` between the cuts (its edges and the separators), two
// pixels in from each cut; only parts at least 120 x 90 are kept.
std::vector<Rect> parts_between(Rect r, const std::vector<std::int32_t>& separators, ScanDirection dir);

void split_regions(const GreyImage& grey, Rect r, int depth, std::vector<Rect>& out);

// `r` limited to the picture, split up to `depth` times.
std::vector<Rect> detect_regions(ImageView picture, Rect r, int depth);

// The first region holding the point and covering at least 1/12 of
// `searched`; else the largest (the later on a tie); none for no regions.
std::optional<Rect> choose_region(const std::vector<Rect>& regions, std::optional<platform::Point> point,
                                  Rect searched);

// Minimum sizes and thresholds of the line detection.
inline constexpr std::int32_t MIN_REGION_WIDTH = 120;
inline constexpr std::int32_t MIN_REGION_HEIGHT = 90;
inline constexpr std::int32_t MIN_SCAN_LINES = 180;
inline constexpr std::int32_t MIN_SAMPLE_RANGE = 40;
inline constexpr float UNIFORM_SHARE = 0.9f;
inline constexpr float BAND_MEAN_TOLERANCE = 6.0f;
inline constexpr float SEPARATOR_CONTRAST = 10.0f;
inline constexpr std::int32_t MAX_SEPARATOR_LINES = 6;

}  // namespace kavelo
