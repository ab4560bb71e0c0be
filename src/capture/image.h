#pragma once
// An 8-bit image held in memory: rows top to bottom, no padding, channels
// interleaved (3 for RGB, 4 for RGBA).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/screen_grabber.h"

namespace kavelo {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;
  std::vector<std::uint8_t> pixels;

  bool empty() const { return width == 0 || height == 0; }
  std::size_t stride() const { return std::size_t{width} * channels; }
  std::size_t byte_size() const { return stride() * height; }
  std::uint8_t* row(std::uint32_t y) { return pixels.data() + stride() * y; }
  const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + stride() * y; }
};

// A read-only look at pixels held elsewhere (an Image, or a grabbed RGBA
// picture), so large pictures are never copied just to be read.
struct ImageView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;

  ImageView() = default;
  ImageView(const std::uint8_t* d, std::uint32_t w, std::uint32_t h, std::uint32_t c)
      : data(d), width(w), height(h), channels(c) {}
  ImageView(const Image& i)  // NOLINT: implicit by design
      : data(i.pixels.data()), width(i.width), height(i.height), channels(i.channels) {}
  ImageView(const platform::RgbaImage& i)  // NOLINT: implicit by design
      : data(i.pixels.data()), width(i.width), height(i.height), channels(4) {}

  bool empty() const { return width == 0 || height == 0 || data == nullptr; }
  std::size_t stride() const { return std::size_t{width} * channels; }
  const std::uint8_t* row(std::uint32_t y) const { return data + stride() * y; }
};

// A zero-filled image of the given shape.
Image make_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels);

// The same picture as RGB (alpha dropped, not blended) or as opaque RGBA.
Image to_rgb(ImageView image);
Image to_rgba(ImageView image);

}  // namespace kavelo
