#pragma once
// Small picture builders and decoders shared by the framing tests.
#include <openssl/evp.h>
#include <png.h>

#include <cstring>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/source.h"
#include "capture/image.h"
#include "capture/image_decode.h"

namespace kavelo {
// Readable rectangles in test failures.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
}  // namespace kavelo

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

inline std::vector<std::uint8_t> png_bytes(const Image& img) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = img.width;
  png.height = img.height;
  png.format = img.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, img.pixels.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, img.pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A fresh folder for one test, removed when the test ends.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("kavelo-") + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
