// Line detection over arbitrary small pictures and rectangles: it must never
// read outside the picture, and every region it splits off lies inside it.
//
// Input: width and height (16 bits each, little-endian), the rectangle (four
// 16-bit signed numbers), the depth, the point (two bytes), a mode byte, then
// grey levels. The picture is bands three pixels wide whose levels come from
// the list: down the rows, across the columns, or both (a grid of panels).
// Sides stay at most 320 x 256: enough for a split across the columns and one
// down the rows (the smallest split needs two parts of 120 x 90 around a
// separator), small enough that each input runs in about a millisecond.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <tbb/global_control.h>

#include "capture/detect.h"

namespace {

constexpr std::uint32_t kMaxWidth = 320;
constexpr std::uint32_t kMaxHeight = 256;
constexpr std::size_t kMaxBytes = std::size_t{kMaxWidth} * kMaxHeight * 4;
constexpr std::size_t kHeader = 16;

// Room for the largest picture, allocated once: a fresh allocation of this
// size is mapped anew each time, and the page faults cost more than the
// detection. Each picture ends where the room ends, so a read past it leaves
// the allocation, and the room before it is poisoned, so a read before it is
// caught as well.
std::uint8_t* picture_room(std::size_t bytes) {
  static const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxBytes);
  ASAN_UNPOISON_MEMORY_REGION(room.get(), kMaxBytes);
  ASAN_POISON_MEMORY_REGION(room.get(), kMaxBytes - bytes);
  return room.get() + (kMaxBytes - bytes);
}

}  // namespace

// One worker: the checks are of reads, not of threads, and handing the small
// pictures' work to a pool would cost more than the work.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size <= kHeader) return 0;
  const std::uint32_t w = 1 + (data[0] | std::uint32_t(data[1]) << 8) % kMaxWidth;
  const std::uint32_t h = 1 + (data[2] | std::uint32_t(data[3]) << 8) % kMaxHeight;
  std::int16_t c[4];
  std::memcpy(c, data + 4, sizeof c);
  const int depth = data[12] % 4;
  const kavelo::platform::Point point{std::int32_t(data[13]) * 2, std::int32_t(data[14]) * 2};
  const std::uint8_t mode = data[15];
  const std::uint8_t* levels = data + kHeader;
  const std::size_t n = size - kHeader;

  // Columns read the list from its start, rows from its end, so a grid's two
  // directions can differ.
  std::vector<std::uint8_t> column(w), row(h);
  for (std::uint32_t x = 0; x < w; ++x) column[x] = levels[x / 3 % n];
  for (std::uint32_t y = 0; y < h; ++y) row[y] = levels[n - 1 - y / 3 % n];

  // The detection reads no alpha, so every byte of a pixel holds its grey;
  // a row is built once for each band of equal levels, then copied.
  const std::uint32_t channels = (mode & 4) ? 3 : 4;
  const std::size_t stride = std::size_t{w} * channels;
  std::uint8_t* const pixels = picture_room(stride * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* line = pixels + stride * y;
    if (y > 0 && ((mode & 3) == 1 || row[y] == row[y - 1])) {
      std::memcpy(line, line - stride, stride);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t v = row[y];
      if ((mode & 3) == 1) v = column[x];
      else if ((mode & 3) == 2) v = std::min(v, column[x]);
      else if ((mode & 3) == 3) v = std::max(v, column[x]);
      std::memset(line + std::size_t{x} * channels, v, channels);
    }
  }

  const kavelo::ImageView picture(pixels, w, h, channels);
  const kavelo::Rect r{c[0], c[1], c[2], c[3]};
  const auto regions = kavelo::detect_regions(picture, r, depth);
  if (regions.empty()) std::abort();
  if (regions.size() >= 2)
    for (const auto& g : regions)
      if (g.left < 0 || g.top < 0 || g.right > std::int32_t(w) || g.bottom > std::int32_t(h) || g.left >= g.right ||
          g.top >= g.bottom)
        std::abort();
  (void)kavelo::choose_region(regions, point, r);
  return 0;
}
