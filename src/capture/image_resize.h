#pragma once
// Separable resampling of 8-bit images.
#include <cstdint>

#include "capture/image.h"

namespace kavelo {

enum class ResizeFilter {
  Triangle,     // linear, support 1
  Lanczos3,     // Lanczos window 3
  AreaAverage,  // each output pixel is the mean of the input pixels under it;
                // enlarging blends the nearest pixels (linear)
};

// A block of an image: left and top in pixels, width and height at least 1,
// lying inside the image.
struct Block {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Resizes `block` of `src` to exactly out_width x out_height (each at least 1)
// with out_channels channels: 3 from a 4-channel source drops alpha, 4 from a
// 3-channel source adds an opaque one. The rows are spread over the thread pool.
Image resize_block(ImageView src, Block block, std::uint32_t out_width,
                   std::uint32_t out_height, ResizeFilter filter, std::uint32_t out_channels);

// The whole image, keeping its channels.
Image resize(ImageView src, std::uint32_t out_width, std::uint32_t out_height,
             ResizeFilter filter);

}  // namespace kavelo
