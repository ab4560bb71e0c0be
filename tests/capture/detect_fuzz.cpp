// Line detection over arbitrary small pictures and rectangles: it must never
// read outside the picture, and every region it splits off lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  const std::uint32_t w = 1 + (data[0] | (std::uint32_t(data[1] & 1) << 8));
  const std::uint32_t h = 1 + (data[2] | (std::uint32_t(data[3] & 1) << 8));
  std::int16_t c[4];
  std::memcpy(c, data + 4, sizeof c);
  const int depth = data[12] % 4;
  const kavelo::platform::Point point{std::int32_t(data[13]) * 2, std::int32_t(data[14]) * 2};
  const std::uint8_t* levels = data + 15;
  const std::size_t n = size - 15;

  // Grey bands from the input, repeated: runs of equal lines make separators.
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t v = levels[((data[15] & 1) ? x : y) / 3 % n];
      std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  const kavelo::ImageView picture(pixels.data(), w, h, 4);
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
