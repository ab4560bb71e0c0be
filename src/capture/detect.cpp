#include "capture/detect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavelo {
namespace {

struct LineStats {
  std::vector<float> mean;
  std::vector<float> share;
};

// The statistics of one line from its histogram of 64 bins.
inline void describe_line(const std::uint32_t* hist, std::uint32_t n, std::uint64_t sum, float& mean,
                          float& share) {
  std::uint32_t mode = 0;
  for (std::uint32_t b = 1; b < 64; ++b)
    if (hist[b] > hist[mode]) mode = b;
  std::uint32_t near = 0;
  for (std::int32_t b = std::int32_t(mode) - 2; b <= std::int32_t(mode) + 2; ++b)
    if (b >= 0 && b < 64) near += hist[b];
  share = float(near) / float(n);
  mean = float(sum) / float(n);
}

// One sampled line's pixels: `count` bytes `step` apart from `p`.
template <class Count>
void add_samples(const std::uint8_t* p, std::ptrdiff_t step, std::int32_t count, Count* hist, std::uint64_t& sum) {
  std::uint32_t s = 0;
  for (std::int32_t i = 0; i < count; ++i, p += step) {
    ++hist[*p >> 2];
    s += *p;
    if ((i & 0xFFFF) == 0xFFFF) sum += std::exchange(s, 0u);
  }
  sum += s;
}

LineStats column_stats(const GreyImage& g, Rect r) {
  const std::int32_t lines = r.right - r.left;
  LineStats st{std::vector<float>(std::size_t(lines)), std::vector<float>(std::size_t(lines))};
  const std::size_t gw = std::size_t(g.bounds.right - g.bounds.left);
  const std::uint32_t n = std::uint32_t((std::int64_t{r.bottom} - r.top + 1) / 2);
  // Columns in blocks: each block walks the sampled rows once, so the picture
  // is read row by row rather than down each column. Counts fit 16 bits for
  // columns of up to 131,070 rows.
  constexpr std::int32_t kBlock = 64;
  const auto scan = [&]<class Count>(Count) {
    tbb::parallel_for(
        tbb::blocked_range<std::int32_t>(0, (lines + kBlock - 1) / kBlock),
        [&](const tbb::blocked_range<std::int32_t>& blocks) {
          std::vector<Count> hist(kBlock * 64);
          std::array<std::uint64_t, kBlock> sum{};
          std::uint32_t hist32[64];
          for (std::int32_t blk = blocks.begin(); blk != blocks.end(); ++blk) {
            const std::int32_t x0 = r.left + blk * kBlock;
            const std::int32_t width = std::min(x0 + kBlock, r.right) - x0;
            std::fill(hist.begin(), hist.end(), Count(0));
            sum.fill(0);
            const std::uint8_t* base =
                g.pixels.data() + std::size_t(r.top - g.bounds.top) * gw + std::size_t(x0 - g.bounds.left);
            for (std::int32_t y = r.top; y < r.bottom; y += 2, base += 2 * gw)
              for (std::int32_t i = 0; i < width; ++i) {
                ++hist[std::size_t(i) * 64 + (base[i] >> 2)];
                sum[std::size_t(i)] += base[i];
              }
            for (std::int32_t i = 0; i < width; ++i) {
              std::copy_n(&hist[std::size_t(i) * 64], 64, hist32);
              const std::size_t line = std::size_t(x0 - r.left + i);
              describe_line(hist32, n, sum[std::size_t(i)], st.mean[line], st.share[line]);
            }
          }
        });
  };
  if (n <= 0xFFFF) scan(std::uint16_t{});
  else scan(std::uint32_t{});
  return st;
}

LineStats row_stats(const GreyImage& g, Rect r) {
  const std::int32_t lines = r.bottom - r.top;
  LineStats st{std::vector<float>(std::size_t(lines)), std::vector<float>(std::size_t(lines))};
  const std::size_t gw = std::size_t(g.bounds.right - g.bounds.left);
  const std::int32_t n = std::int32_t((std::int64_t{r.right} - r.left + 1) / 2);
  tbb::parallel_for(tbb::blocked_range<std::int32_t>(0, lines, 16), [&](const tbb::blocked_range<std::int32_t>& rows) {
    std::uint32_t hist[64];
    for (std::int32_t i = rows.begin(); i != rows.end(); ++i) {
      std::fill(std::begin(hist), std::end(hist), 0u);
      std::uint64_t sum = 0;
      const std::uint8_t* p = g.pixels.data() + std::size_t(r.top + i - g.bounds.top) * gw +
                              std::size_t(r.left - g.bounds.left);
      add_samples(p, 2, n, hist, sum);
      describe_line(hist, std::uint32_t(n), sum, st.mean[std::size_t(i)], st.share[std::size_t(i)]);
    }
  });
  return st;
}

// (77 R + 150 G + 29 B) >> 8 for one row of n pixels.
void grey_row(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint32_t ch) {
  std::size_t x = 0;
#if defined(__SSE2__)
  if (ch == 4) {
    // Four RGBA pixels a step: the weighted sums in 16-bit pairs (pmaddwd),
    // the two halves of each pixel added, shifted and packed to bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i wts = _mm_setr_epi16(77, 150, 29, 0, 77, 150, 29, 0);
    for (; x + 4 <= n; x += 4) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
      const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), wts);  // p0: a b, p1: a b
      const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), wts);  // p2, p3
      // Sum each pixel's two halves: shuffle the pairs next to each other.
      const __m128i evens = _mm_castps_si128(
          _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i odds = _mm_castps_si128(
          _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
      const __m128i grey = _mm_srli_epi32(_mm_add_epi32(evens, odds), 8);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(grey, zero), zero);
      const std::int32_t four = _mm_cvtsi128_si32(bytes);
      std::memcpy(o + x, &four, 4);
    }
  }
#endif
  for (; x < n; ++x) {
    const std::uint8_t* q = p + x * ch;
    o[x] = std::uint8_t((77u * q[0] + 150u * q[1] + 29u * q[2]) >> 8);
  }
}

}  // namespace

std::int64_t rect_area(const Rect& r) {
  const std::int64_t w = std::max<std::int64_t>(0, std::int64_t{r.right} - r.left);
  const std::int64_t h = std::max<std::int64_t>(0, std::int64_t{r.bottom} - r.top);
  return w * h;
}

GreyImage make_grey(ImageView picture, Rect bounds) {
  GreyImage g;
  bounds = intersect(bounds, Rect{0, 0, std::int32_t(picture.width), std::int32_t(picture.height)});
  if (bounds.right < bounds.left) bounds.right = bounds.left;
  if (bounds.bottom < bounds.top) bounds.bottom = bounds.top;
  g.bounds = bounds;
  const std::size_t w = std::size_t(bounds.right - bounds.left);
  g.pixels.resize(w * std::size_t(bounds.bottom - bounds.top));
  const std::uint32_t ch = picture.channels;
  tbb::parallel_for(tbb::blocked_range<std::int32_t>(bounds.top, bounds.bottom, 32),
                    [&](const tbb::blocked_range<std::int32_t>& rows) {
                      for (std::int32_t y = rows.begin(); y != rows.end(); ++y)
                        grey_row(picture.row(std::uint32_t(y)) + std::size_t(bounds.left) * ch,
                                 &g.pixels[std::size_t(y - bounds.top) * w], w, ch);
                    });
  return g;
}

std::vector<std::int32_t> find_separators(const GreyImage& grey, Rect r, ScanDirection dir) {
  r = intersect(r, grey.bounds);
  const bool cols = dir == ScanDirection::Columns;
  const std::int32_t first = cols ? r.left : r.top;
  const std::int32_t stop = cols ? r.right : r.bottom;  // exclusive
  const std::int64_t lines = std::int64_t{stop} - first;
  const std::int64_t range = cols ? std::int64_t{r.bottom} - r.top : std::int64_t{r.right} - r.left;
  if (lines < MIN_SCAN_LINES || range < MIN_SAMPLE_RANGE) return {};

  const LineStats st = cols ? column_stats(grey, r) : row_stats(grey, r);
  const auto mean = [&](std::int32_t l) { return st.mean[std::size_t(l - first)]; };
  const auto share = [&](std::int32_t l) { return st.share[std::size_t(l - first)]; };
  const std::int32_t end = stop - 4;
  const std::int32_t last = stop - 1;

  std::vector<std::int32_t> out;
  for (std::int32_t l = first + 4; l < end;) {
    if (share(l) < UNIFORM_SHARE) {
      ++l;
      continue;
    }
    std::int32_t e = l;
    while (e + 1 < end && share(e + 1) >= UNIFORM_SHARE && std::fabs(mean(e + 1) - mean(l)) < BAND_MEAN_TOLERANCE &&
           e - l < MAX_SEPARATOR_LINES)
      ++e;
    if (e - l + 1 <= MAX_SEPARATOR_LINES && std::fabs(mean(l) - mean(l - 3)) >= SEPARATOR_CONTRAST &&
        std::fabs(mean(l) - mean(std::min(e + 3, last))) >= SEPARATOR_CONTRAST)
      out.push_back(std::int32_t((std::int64_t{l} + e) / 2));
    l = e + 1;
  }
  return out;
}

std::vector<Rect> parts_between(Rect r, const std::vector<std::int32_t>& separators, ScanDirection dir) {
  const bool cols = dir == ScanDirection::Columns;
  std::vector<std::int64_t> cuts;
  cuts.reserve(separators.size() + 2);
  cuts.push_back(cols ? r.left : r.top);
  cuts.insert(cuts.end(), separators.begin(), separators.end());
  cuts.push_back(cols ? r.right : r.bottom);
  std::vector<Rect> parts;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::int64_t a = cuts[i] + 2, b = cuts[i + 1] - 2;
    const std::int64_t w = cols ? b - a : std::int64_t{r.right} - r.left;
    const std::int64_t h = cols ? std::int64_t{r.bottom} - r.top : b - a;
    if (w < MIN_REGION_WIDTH || h < MIN_REGION_HEIGHT) continue;
    parts.push_back(cols ? Rect{std::int32_t(a), r.top, std::int32_t(b), r.bottom}
                         : Rect{r.left, std::int32_t(a), r.right, std::int32_t(b)});
  }
  return parts;
}

void split_regions(const GreyImage& grey, Rect r, int depth, std::vector<Rect>& out) {
  if (depth <= 0) {
    out.push_back(r);
    return;
  }
  std::vector<Rect> x = parts_between(r, find_separators(grey, r, ScanDirection::Columns), ScanDirection::Columns);
  if (x.empty()) x = {r};
  bool split = x.size() >= 2;
  std::vector<Rect> pieces;
  for (const Rect& p : x) {
    std::vector<Rect> y = parts_between(p, find_separators(grey, p, ScanDirection::Rows), ScanDirection::Rows);
    if (y.empty()) {
      pieces.push_back(p);
    } else {
      if (y.size() >= 2) split = true;
      pieces.insert(pieces.end(), y.begin(), y.end());
    }
  }
  if (!split) {
    out.push_back(r);
    return;
  }
  for (const Rect& c : pieces) split_regions(grey, c, depth - 1, out);
}

std::vector<Rect> detect_regions(ImageView picture, Rect r, int depth) {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::int32_t(std::min<std::int64_t>(r.right, std::min<std::int64_t>(picture.width, INT32_MAX)));
  r.bottom = std::int32_t(std::min<std::int64_t>(r.bottom, std::min<std::int64_t>(picture.height, INT32_MAX)));
  if (std::int64_t{r.right} - r.left < MIN_REGION_WIDTH || std::int64_t{r.bottom} - r.top < MIN_REGION_HEIGHT)
    return {r};
  const GreyImage grey = make_grey(picture, r);
  std::vector<Rect> out;
  split_regions(grey, r, depth, out);
  return out;
}

std::optional<Rect> choose_region(const std::vector<Rect>& regions, std::optional<platform::Point> point,
                                  Rect searched) {
  if (regions.empty()) return std::nullopt;
  const std::int64_t min_area = rect_area(searched) / 12;
  if (point) {
    for (const Rect& r : regions)
      if (r.left <= point->x && point->x < r.right && r.top <= point->y && point->y < r.bottom &&
          rect_area(r) >= min_area)
        return r;
  }
  const Rect* best = &regions.front();
  for (const Rect& r : regions)
    if (rect_area(r) >= rect_area(*best)) best = &r;
  return *best;
}

}  // namespace kavelo
