/*
 * Converts an XImage into a tightly packed RGBA buffer: a direct byte shuffle when pixels are
 * 32-bit little-endian with the usual masks, else a per-pixel read through XGetPixel with each
 * channel scaled from its mask to eight bits.
 */
#include <sys/mman.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "backends/linux/pixel_conversion_linux.h"

namespace kavelo::linux_backend {

using platform::RgbaImage;

namespace {

struct Channel {
  unsigned long mask;
  int shift;
  int bits;
};

// A mask's trailing zeros give the shift and its set bits the width: 0xF800 yields shift 11, 5
// bits.
Channel channel_of(unsigned long mask) {
  if (mask == 0) return {0, 0, 0};
  return {mask, std::countr_zero(mask), std::popcount(mask)};
}

std::uint8_t scale_to_8(unsigned long pixel, const Channel& c) {
  if (c.bits == 0) return 0;
  const unsigned long v = (pixel & c.mask) >> c.shift;
  const unsigned long max = (1ul << c.bits) - 1;
  // Rounds to the nearest 8-bit value: with 5 bits max is 31, so 31 maps to 255 and 16 to (4080 +
  // 15) / 31 = 132.
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// A zeroed buffer for a whole window's pixels. Megabytes of fresh memory
// cost one page fault per 4 KiB, which on a busy machine adds up to tens of
// milliseconds: the kernel is asked for large pages where it offers them.
std::vector<std::uint8_t> pixel_buffer(std::size_t bytes) {
  constexpr std::uintptr_t LARGE_PAGE = 2u << 20;
  std::vector<std::uint8_t> buffer;
  buffer.reserve(bytes);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  // Only whole 2 MiB pages inside the buffer are advised, the start rounded up and the end down;
  // the advice comes before resize writes the zeros that first touch the memory.
  const std::uintptr_t first = (begin + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const std::uintptr_t last = (begin + bytes) & ~(LARGE_PAGE - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  buffer.resize(bytes);
  return buffer;
}

}  // namespace

RgbaImage to_rgba(XImage* img, const XWindowAttributes& attrs) {
  if (attrs.visual && img->red_mask == 0 && img->green_mask == 0 && img->blue_mask == 0) {
    img->red_mask = attrs.visual->red_mask;
    img->green_mask = attrs.visual->green_mask;
    img->blue_mask = attrs.visual->blue_mask;
  }
  const int depth = attrs.depth;
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(img->width);
  out.height = static_cast<std::uint32_t>(img->height);
  out.pixels = pixel_buffer(static_cast<std::size_t>(out.width) * out.height * 4);
  const bool has_alpha = depth == 32;
  const bool fast = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
                    img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  std::uint8_t* dst = out.pixels.data();
  if (fast) {
    for (int y = 0; y < img->height; ++y) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) + static_cast<std::size_t>(y) * img->bytes_per_line;
      for (int x = 0; x < img->width; ++x, src += 4, dst += 4) {
        // With LSBFirst and red at 0xFF0000 the bytes in memory run blue, green, red, then the
        // fourth byte.
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = has_alpha ? src[3] : 255;
      }
    }
    return out;
  }
  const Channel r = channel_of(img->red_mask), g = channel_of(img->green_mask), b = channel_of(img->blue_mask);
  // Bits outside the colour masks within 32 are alpha: masks covering 0xFFFFFF leave 0xFF000000,
  // an 8-bit channel at shift 24.
  const unsigned long alpha_mask = has_alpha ? ~(img->red_mask | img->green_mask | img->blue_mask) & 0xFFFFFFFFul : 0;
  const Channel a = channel_of(alpha_mask);
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x, dst += 4) {
      const unsigned long p = XGetPixel(img, x, y);
      dst[0] = scale_to_8(p, r);
      dst[1] = scale_to_8(p, g);
      dst[2] = scale_to_8(p, b);
      dst[3] = has_alpha ? scale_to_8(p, a) : 255;
    }
  }
  return out;
}


}  // namespace kavelo::linux_backend
