#include "capture/image_resize.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavelo {
namespace {

// Weights are 16-bit fixed point with this many fraction bits, so two taps
// multiply and add in one SSE2 instruction (pmaddwd); sums stay in int32.
constexpr int kBits = 14;
constexpr std::int32_t kOne = 1 << kBits;
constexpr std::int32_t kHalf = 1 << (kBits - 1);

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  if (x <= -3.0 || x >= 3.0) return 0.0;
  return sinc(x) * sinc(x / 3.0);
}

double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// For each output position: the first input index and its fixed-point
// weights, which add up to exactly kOne.
struct Taps {
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> count;
  std::vector<std::int16_t> weights;  // out x width, zero-padded (one spare)
  std::int32_t width = 0;
  const std::int16_t* of(std::size_t o) const { return &weights[o * std::size_t(width)]; }
};

Taps make_taps(std::uint32_t in_size, std::uint32_t out_size, ResizeFilter filter) {
  const double scale = double(in_size) / double(out_size);
  const bool area = filter == ResizeFilter::AreaAverage && scale > 1.0;
  double support = 1.0;
  double (*kernel)(double) = triangle;
  switch (filter) {
    case ResizeFilter::Lanczos3: support = 3.0; kernel = lanczos3; break;
    case ResizeFilter::Triangle: support = 1.0; break;
    case ResizeFilter::AreaAverage: support = area ? 0.5 : 1.0; break;
  }
  const double fscale = std::max(scale, 1.0);
  support *= fscale;

  Taps taps;
  taps.width = std::int32_t(std::ceil(support) * 2 + 3);
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(std::size_t{out_size} * std::size_t(taps.width), 0);
  std::vector<double> w(std::size_t(taps.width));
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double centre = (o + 0.5) * scale;
    std::int64_t lo = std::max<std::int64_t>(std::int64_t(std::floor(centre - support)), 0);
    std::int64_t hi = std::min<std::int64_t>(std::int64_t(std::ceil(centre + support)), in_size);
    if (hi - lo > taps.width - 1) hi = lo + taps.width - 1;
    double sum = 0;
    std::int32_t n = 0;
    for (std::int64_t i = lo; i < hi; ++i, ++n) {
      double v;
      if (area) {
        // Overlap of input pixel [i, i + 1) with the output pixel's footprint.
        v = std::max(0.0, std::min(double(i + 1), centre + support) - std::max(double(i), centre - support));
      } else {
        v = kernel((double(i) + 0.5 - centre) / fscale);
      }
      w[std::size_t(n)] = v;
      sum += v;
    }
    if (sum == 0.0 || n == 0) {
      lo = std::min<std::int64_t>(std::int64_t(centre), std::int64_t(in_size) - 1);
      n = 1;
      w[0] = sum = 1.0;
    }
    // Trim zero weights at both ends so the loops do no dead work.
    std::int32_t b = 0, e = n;
    while (b < e && w[std::size_t(b)] == 0.0) ++b;
    while (e > b && w[std::size_t(e - 1)] == 0.0) --e;
    taps.first[o] = std::int32_t(lo) + b;
    taps.count[o] = e - b;
    std::int16_t* dst = &taps.weights[std::size_t{o} * std::size_t(taps.width)];
    std::int32_t total = 0, biggest = 0;
    for (std::int32_t k = b; k < e; ++k) {
      dst[k - b] = std::int16_t(std::lround(w[std::size_t(k)] / sum * kOne));
      total += dst[k - b];
      if (dst[k - b] > dst[biggest]) biggest = k - b;
    }
    // Rounding must not brighten or darken a flat area.
    dst[biggest] = std::int16_t(dst[biggest] + (kOne - total));
  }
  return taps;
}

inline std::uint8_t clip8(std::int32_t acc) {
  acc = (acc + kHalf) >> kBits;
  return std::uint8_t(std::clamp(acc, 0, 255));
}

// Sum over taps of pixel x weight for the C channels of CI-channel pixels.
template <int CI, int C>
inline void horizontal_taps(const std::uint8_t* p, const std::int16_t* w, std::int32_t n, std::int32_t* acc) {
#if defined(__SSE2__)
  if constexpr (CI == 4) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_setzero_si128();
    std::int32_t k = 0;
    for (; k + 1 < n; k += 2) {
      // Two RGBA pixels as 16-bit lanes, interleaved r0 r1 g0 g1 b0 b1 a0 a1,
      // against the weight pair (w[k], w[k + 1]).
      const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * k)), zero);
      const __m128i pairs = _mm_unpacklo_epi16(px, _mm_srli_si128(px, 8));
      std::int32_t wp;
      std::memcpy(&wp, w + k, 4);
      sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs, _mm_set1_epi32(wp)));
    }
    if (k < n) {
      std::int32_t one;
      std::memcpy(&one, p + 4 * k, 4);
      const __m128i px = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero), zero);
      sum = _mm_add_epi32(sum, _mm_madd_epi16(px, _mm_set1_epi32(std::uint16_t(w[k]))));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    for (int c = 0; c < C; ++c) acc[c] = lanes[c];
    return;
  }
#endif
  for (int c = 0; c < C; ++c) acc[c] = 0;
  for (std::int32_t k = 0; k < n; ++k, p += CI)
    for (int c = 0; c < C; ++c) acc[c] += std::int32_t(p[c]) * w[k];
}

// One row of the horizontal pass: CI channels in, CO out (CO <= CI copies the
// first CO channels; CO = 4 from CI = 3 adds opaque alpha).
template <int CI, int CO>
void horizontal_row(const std::uint8_t* in, std::uint8_t* out, const Taps& t, std::uint32_t out_w) {
  constexpr int C = CI < CO ? CI : CO;
  for (std::uint32_t x = 0; x < out_w; ++x, out += CO) {
    std::int32_t acc[4];
    horizontal_taps<CI, C>(in + std::size_t(t.first[x]) * CI, t.of(x), t.count[x], acc);
    for (int c = 0; c < C; ++c) out[c] = clip8(acc[c]);
    if constexpr (CO > C) out[C] = 255;
  }
}

template <int CI, int CO>
void horizontal_pass(ImageView src, Block b, const Taps& t, Image& mid) {
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, b.height, 8),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      for (std::uint32_t y = r.begin(); y != r.end(); ++y)
                        horizontal_row<CI, CO>(src.row(b.top + y) + std::size_t{b.left} * CI, mid.row(y), t,
                                               mid.width);
                    });
}

// acc[j] += a[j] * wa + b[j] * wb for j in [0, n); n a multiple of 16 on the
// SIMD path.
inline std::size_t vertical_pair(const std::uint8_t* a, const std::uint8_t* b, std::int16_t wa, std::int16_t wb,
                                 std::int32_t* acc, std::size_t n) {
  std::size_t j = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi32(std::int32_t(std::uint32_t(std::uint16_t(wb)) << 16 | std::uint16_t(wa)));
  for (; j + 16 <= n; j += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    const __m128i alo = _mm_unpacklo_epi8(va, zero), ahi = _mm_unpackhi_epi8(va, zero);
    const __m128i blo = _mm_unpacklo_epi8(vb, zero), bhi = _mm_unpackhi_epi8(vb, zero);
    __m128i* d = reinterpret_cast<__m128i*>(acc + j);
    _mm_storeu_si128(d + 0, _mm_add_epi32(_mm_loadu_si128(d + 0), _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), w)));
    _mm_storeu_si128(d + 1, _mm_add_epi32(_mm_loadu_si128(d + 1), _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), w)));
    _mm_storeu_si128(d + 2, _mm_add_epi32(_mm_loadu_si128(d + 2), _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), w)));
    _mm_storeu_si128(d + 3, _mm_add_epi32(_mm_loadu_si128(d + 3), _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), w)));
  }
#endif
  for (; j < n; ++j) acc[j] += std::int32_t(a[j]) * wa + std::int32_t(b[j]) * wb;
  return j;
}

void vertical_pass(const Image& mid, const Taps& t, Image& out) {
  const std::size_t len = out.stride();
  // Rows are handled in chunks whose accumulators stay in the first-level cache.
  constexpr std::size_t kChunk = 2048;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out.height, 2),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      std::vector<std::int32_t> acc(kChunk);
                      for (std::uint32_t y = r.begin(); y != r.end(); ++y) {
                        const std::int16_t* w = t.of(y);
                        const std::int32_t n = t.count[y];
                        std::uint8_t* o = out.row(y);
                        for (std::size_t c0 = 0; c0 < len; c0 += kChunk) {
                          const std::size_t m = std::min(kChunk, len - c0);
                          std::fill_n(acc.begin(), m, 0);
                          std::int32_t k = 0;
                          for (; k + 1 < n; k += 2)
                            vertical_pair(mid.row(std::uint32_t(t.first[y] + k)) + c0,
                                          mid.row(std::uint32_t(t.first[y] + k + 1)) + c0, w[k], w[k + 1],
                                          acc.data(), m);
                          if (k < n) {
                            const std::uint8_t* a = mid.row(std::uint32_t(t.first[y] + k)) + c0;
                            vertical_pair(a, a, w[k], 0, acc.data(), m);
                          }
                          for (std::size_t j = 0; j < m; ++j) o[c0 + j] = clip8(acc[j]);
                        }
                      }
                    });
}

}  // namespace

Image resize_block(ImageView src, Block b, std::uint32_t out_w, std::uint32_t out_h, ResizeFilter filter,
                   std::uint32_t out_channels) {
  out_w = std::max(out_w, 1u);
  out_h = std::max(out_h, 1u);
  if (src.empty() || (src.channels != 3 && src.channels != 4) || (out_channels != 3 && out_channels != 4))
    return make_image(out_w, out_h, out_channels == 3 ? 3 : 4);
  // Keep the block inside the picture, at least one pixel.
  b.left = std::min(b.left, src.width - 1);
  b.top = std::min(b.top, src.height - 1);
  b.width = std::clamp(b.width, 1u, src.width - b.left);
  b.height = std::clamp(b.height, 1u, src.height - b.top);

  const Taps th = make_taps(b.width, out_w, filter);
  const Taps tv = make_taps(b.height, out_h, filter);
  Image mid = make_image(out_w, b.height, out_channels);
  const std::uint32_t ci = src.channels;
  if (ci == 4 && out_channels == 3) horizontal_pass<4, 3>(src, b, th, mid);
  else if (ci == 4 && out_channels == 4) horizontal_pass<4, 4>(src, b, th, mid);
  else if (ci == 3 && out_channels == 3) horizontal_pass<3, 3>(src, b, th, mid);
  else horizontal_pass<3, 4>(src, b, th, mid);

  Image out = make_image(out_w, out_h, out_channels);
  vertical_pass(mid, tv, out);
  return out;
}

Image resize(ImageView src, std::uint32_t out_w, std::uint32_t out_h, ResizeFilter filter) {
  return resize_block(src, Block{0, 0, src.width, src.height}, out_w, out_h, filter, src.channels);
}

}  // namespace kavelo
