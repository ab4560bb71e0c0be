#include "capture/image_resize.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kavelo {
namespace {

// Weights are fixed-point with this many fraction bits: 255 x 2^20 x the sum of
// the absolute Lanczos weights (below 1.3) stays far inside int32.
constexpr int kBits = 20;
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

// For each output position: the first input index and its fixed-point weights.
struct Taps {
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> count;
  std::vector<std::int32_t> weights;  // out x width, zero-padded
  std::int32_t width = 0;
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
  taps.width = std::int32_t(std::ceil(support) * 2 + 2);
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(std::size_t{out_size} * taps.width, 0);
  std::vector<double> w(taps.width);
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double centre = (o + 0.5) * scale;
    std::int64_t lo = std::int64_t(std::floor(centre - support));
    std::int64_t hi = std::int64_t(std::ceil(centre + support));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, in_size);
    if (hi - lo > taps.width) hi = lo + taps.width;
    double sum = 0;
    std::int32_t n = 0;
    for (std::int64_t i = lo; i < hi; ++i, ++n) {
      double v;
      if (area) {
        // Overlap of input pixel [i, i + 1) with the output pixel's footprint.
        const double a = std::max(double(i), centre - support);
        const double b = std::min(double(i + 1), centre + support);
        v = std::max(0.0, b - a);
      } else {
        v = kernel((double(i) + 0.5 - centre) / fscale);
      }
      w[n] = v;
      sum += v;
    }
    if (sum == 0.0 || n == 0) {
      // Nothing under the footprint (cannot happen for sane sizes): nearest pixel.
      lo = std::min<std::int64_t>(std::int64_t(centre), std::int64_t(in_size) - 1);
      n = 1;
      w[0] = sum = 1.0;
    }
    // Trim zero weights at both ends so the inner loops do no dead work.
    std::int32_t b = 0, e = n;
    while (b < e && w[b] == 0.0) ++b;
    while (e > b && w[e - 1] == 0.0) --e;
    taps.first[o] = std::int32_t(lo) + b;
    taps.count[o] = e - b;
    std::int32_t* dst = &taps.weights[std::size_t{o} * taps.width];
    for (std::int32_t k = b; k < e; ++k)
      dst[k - b] = std::int32_t(std::lround(w[k] / sum * (1 << kBits)));
  }
  return taps;
}

inline std::uint8_t clip8(std::int32_t acc) {
  acc = (acc + kHalf) >> kBits;
  return std::uint8_t(std::clamp(acc, 0, 255));
}

// One row of the horizontal pass: CI channels in, CO out (CO <= CI copies the
// first CO channels; CO = 4 from CI = 3 adds opaque alpha).
template <int CI, int CO>
void horizontal_row(const std::uint8_t* in, std::uint8_t* out, const Taps& t, std::uint32_t out_w) {
  constexpr int C = CI < CO ? CI : CO;
  for (std::uint32_t x = 0; x < out_w; ++x) {
    const std::uint8_t* p = in + std::size_t(t.first[x]) * CI;
    const std::int32_t* w = &t.weights[std::size_t{x} * t.width];
    const std::int32_t n = t.count[x];
    std::int32_t acc[C] = {};
    for (std::int32_t k = 0; k < n; ++k, p += CI)
      for (int c = 0; c < C; ++c) acc[c] += std::int32_t(p[c]) * w[k];
    for (int c = 0; c < C; ++c) out[c] = clip8(acc[c]);
    if constexpr (CO > C) out[C] = 255;
    out += CO;
  }
}

template <int CI, int CO>
void horizontal_pass(ImageView src, Block b, const Taps& t, Image& mid) {
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, b.height, 8),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      for (std::uint32_t y = r.begin(); y != r.end(); ++y)
                        horizontal_row<CI, CO>(src.row(b.top + y) + std::size_t{b.left} * CI,
                                               mid.row(y), t, mid.width);
                    });
}

void vertical_pass(const Image& mid, const Taps& t, Image& out) {
  const std::size_t len = out.stride();
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out.height, 4),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      std::vector<std::int32_t> acc(len);
                      for (std::uint32_t y = r.begin(); y != r.end(); ++y) {
                        std::fill(acc.begin(), acc.end(), 0);
                        const std::int32_t* w = &t.weights[std::size_t{y} * t.width];
                        for (std::int32_t k = 0; k < t.count[y]; ++k) {
                          const std::uint8_t* p = mid.row(std::uint32_t(t.first[y] + k));
                          const std::int32_t wk = w[k];
                          std::int32_t* a = acc.data();
                          for (std::size_t j = 0; j < len; ++j) a[j] += std::int32_t(p[j]) * wk;
                        }
                        std::uint8_t* o = out.row(y);
                        for (std::size_t j = 0; j < len; ++j) o[j] = clip8(acc[j]);
                      }
                    });
}

}  // namespace

Image resize_block(ImageView src, Block b, std::uint32_t out_w, std::uint32_t out_h,
                   ResizeFilter filter, std::uint32_t out_channels) {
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
