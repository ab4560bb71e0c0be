#pragma once
// Small picture builders and decoders shared by the framing tests.
#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/image.h"
#include "capture/image_decode.h"

namespace kavelo::testing {

struct Rgb {
  std::uint8_t r, g, b;
};

inline Image filled(std::uint32_t w, std::uint32_t h, Rgb c, std::uint32_t channels = 4) {
  Image img = make_image(w, h, channels);
  for (std::size_t i = 0; i < img.pixels.size(); i += channels) {
    img.pixels[i] = c.r;
    img.pixels[i + 1] = c.g;
    img.pixels[i + 2] = c.b;
    if (channels == 4) img.pixels[i + 3] = 255;
  }
  return img;
}

inline Image painted(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& f,
                     std::uint32_t channels = 4) {
  Image img = make_image(w, h, channels);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = f(x, y);
      std::uint8_t* p = img.row(y) + std::size_t{x} * channels;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      if (channels == 4) p[3] = 255;
    }
  return img;
}

inline const std::uint8_t* pixel(const Image& img, std::uint32_t x, std::uint32_t y) {
  return img.row(y) + std::size_t{x} * img.channels;
}

// Decodes "data:image/jpeg;base64,..." back to its picture.
inline Result<Image> decode_data_url(std::string_view url) {
  constexpr std::string_view prefix = "data:image/jpeg;base64,";
  if (url.substr(0, prefix.size()) != prefix) return make_error("no prefix");
  url.remove_prefix(prefix.size());
  std::vector<std::uint8_t> bytes(url.size());
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(url.data()), int(url.size()));
  if (n < 0) return make_error("bad base64");
  std::size_t len = std::size_t(n);
  if (url.ends_with("==")) len -= 2;
  else if (url.ends_with("=")) len -= 1;
  bytes.resize(len);
  return decode_image(bytes);
}

}  // namespace kavelo::testing
