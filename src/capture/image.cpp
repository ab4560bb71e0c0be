/*
 * Allocates zero-filled images and converts an interleaved picture with any channel count to RGB
 * or RGBA by copying the first three channels of each pixel.
 */
#include "capture/image.h"

namespace kavelo {

Image make_image(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  Image image{width, height, channels, {}};
  image.pixels.resize(image.byte_size());
  return image;
}

Image to_rgb(ImageView image) {
  Image out = make_image(image.width, image.height, 3);
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::uint8_t* s = image.data;
  std::uint8_t* d = out.pixels.data();
  // The source advances by image.channels per pixel, so the input needs at least three channels.
  for (std::size_t i = 0; i < n; ++i, s += image.channels, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
  return out;
}

Image to_rgba(ImageView image) {
  Image out = make_image(image.width, image.height, 4);
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::uint8_t* s = image.data;
  std::uint8_t* d = out.pixels.data();
  for (std::size_t i = 0; i < n; ++i, s += image.channels, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    // Alpha is always set opaque, whatever the source's fourth channel holds.
    d[3] = 255;
  }
  return out;
}

}  // namespace kavelo
