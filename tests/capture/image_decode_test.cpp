#include "capture/image_decode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "capture/image_jpeg.h"
#include "image_test_util.h"
#include "support/system_words.h"

namespace kavelo {
namespace {

using testing::painted;
using testing::png_bytes;
using testing::pixel;
using testing::Rgb;

Image sample() {
  return painted(37, 21, [](std::uint32_t x, std::uint32_t y) {
    return Rgb{std::uint8_t(x * 6), std::uint8_t(y * 12), 100};
  });
}

std::vector<std::uint8_t> webp_bytes(const Image& img) {
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(img.pixels.data(), int(img.width), int(img.height),
                                               int(img.stride()), &out);
  std::vector<std::uint8_t> bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

std::vector<std::uint8_t> jpeg_bytes(const Image& img) { return encode_jpeg(img, 95).value(); }

void be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
}

// A PNG signature, a valid IHDR declaring the given size and an empty IDAT:
// enough for a reader to learn the size, no pixel data.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
    be32(v, std::uint32_t(data.size()));
    const std::size_t start = v.size();
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data.begin(), data.end());
    be32(v, std::uint32_t(crc32(0, v.data() + start, uInt(v.size() - start))));
  };
  std::vector<std::uint8_t> ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {});
  chunk("IEND", {});
  return v;
}

// A real small JPEG whose frame header claims another size.
std::vector<std::uint8_t> jpeg_claiming(std::uint16_t w, std::uint16_t h) {
  auto v = jpeg_bytes(sample());
  for (std::size_t i = 2; i + 8 < v.size(); ++i)
    if (v[i] == 0xFF && v[i + 1] == 0xC0) {
      v[i + 5] = std::uint8_t(h >> 8), v[i + 6] = std::uint8_t(h);
      v[i + 7] = std::uint8_t(w >> 8), v[i + 8] = std::uint8_t(w);
      break;
    }
  return v;
}

// A JPEG of a busy picture, large enough that its entropy-coded data
// outweighs the tables in front of it.
std::vector<std::uint8_t> busy_jpeg() {
  return jpeg_bytes(painted(320, 240, [](std::uint32_t x, std::uint32_t y) {
    return Rgb{std::uint8_t(x * 7 + y), std::uint8_t(y * 5), std::uint8_t((x ^ y) * 3)};
  }));
}

// The JPEG cut halfway through its image data: a half-written file.
std::vector<std::uint8_t> jpeg_cut_in_scan() {
  auto v = busy_jpeg();
  std::size_t scan = 0;
  for (std::size_t i = 2; i + 1 < v.size() && scan == 0; ++i)
    if (v[i] == 0xFF && v[i + 1] == 0xDA) scan = i;
  v.resize(scan + (v.size() - scan) / 2);
  return v;
}

// The JPEG with stray bytes before the first of its markers of a kind, which
// decoders warn about and otherwise ignore.
std::vector<std::uint8_t> jpeg_with_stray_bytes_before(std::uint8_t marker) {
  auto v = busy_jpeg();
  for (std::size_t i = 2; i + 1 < v.size(); ++i)
    if (v[i] == 0xFF && v[i + 1] == marker) {
      v.insert(v.begin() + std::ptrdiff_t(i), {0x00, 0x00, 0x00});
      break;
    }
  return v;
}

// A lossless WebP header declaring the given size (each at most 16384).
std::vector<std::uint8_t> webp_claiming(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t bits = (w - 1) | ((h - 1) << 14);
  return {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 14, 0, 0, 0, 0x2f,
          std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24),
          0, 0, 0, 0, 0, 0, 0, 0, 0};
}

TEST(ImageDecode, DecodesEachFormatByContent) {
  const Image src = sample();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ImageFormat format;
    int tolerance;
  } cases[] = {
      {"png", png_bytes(src), ImageFormat::Png, 0},
      {"webp", webp_bytes(src), ImageFormat::Webp, 0},
      {"jpeg", jpeg_bytes(src), ImageFormat::Jpeg, 24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_image_format(c.bytes), c.format) << c.name;
    auto img = decode_image(c.bytes);
    ASSERT_TRUE(img) << c.name << ": " << img.error_text();
    EXPECT_EQ(img->channels, 4u);
    ASSERT_EQ(img->width, 37u) << c.name;
    ASSERT_EQ(img->height, 21u) << c.name;
    for (auto [x, y] : {std::pair{0u, 0u}, {36u, 20u}, {20u, 10u}}) {
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(pixel(*img, x, y)[ch], pixel(src, x, y)[ch], c.tolerance) << c.name << " " << x << "," << y;
      EXPECT_EQ(pixel(*img, x, y)[3], 255);
    }
  }
}

TEST(ImageDecode, RefusesOversizedHeadersBeforeAllocating) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"png 20000 x 20000", png_header(20000, 20000)},
      {"png 1,000,000 x 101", png_header(1000000, 101)},
      {"jpeg 65000 x 65000", jpeg_claiming(65000, 65000)},
      {"webp 16384 x 16384", webp_claiming(16384, 16384)},
  };
  for (const auto& c : cases) {
    auto img = decode_image(c.bytes);
    ASSERT_FALSE(img) << c.name;
    EXPECT_NE(img.error_text().find("too large"), std::string::npos) << c.name << ": " << img.error_text();
  }
}

TEST(ImageDecode, BrokenOrForeignContentIsAnError) {
  auto png = png_bytes(sample());
  auto truncated = std::vector<std::uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"jpeg signature only", {0xFF, 0xD8, 0xFF}},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
      {"png cut in half", truncated},
      {"png without pixel data", png_header(10, 10)},
      {"jpeg cut in its image data", jpeg_cut_in_scan()},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_image(c.bytes)) << c.name;
  // Content must match the format asked for.
  EXPECT_FALSE(decode_image_as(jpeg_bytes(sample()), ImageFormat::Png));
}

// Only a file that ends early is refused: a harmless warning keeps the
// picture as it is, in the headers as well as after the image data.
TEST(ImageDecode, JpegWithStrayBytesDecodesAsTheCleanFile) {
  const struct {
    const char* name;
    std::uint8_t marker;
  } cases[] = {
      {"before the end marker", 0xD9},
      {"before a quantisation table", 0xDB},
      {"before the frame header", 0xC0},
      {"before a Huffman table", 0xC4},
      {"before the scan", 0xDA},
  };
  auto clean = decode_image(busy_jpeg());
  ASSERT_TRUE(clean) << clean.error_text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = jpeg_with_stray_bytes_before(c.marker);
    ASSERT_EQ(bytes.size(), busy_jpeg().size() + 3);
    auto stray = decode_image(bytes);
    ASSERT_TRUE(stray) << stray.error_text();
    EXPECT_EQ(stray->pixels, clean->pixels);
  }
}

TEST(ImageDecode, FilesFollowTheirExtensionAndItsContentMustMatch) {
  const auto dir = std::filesystem::temp_directory_path() / ("kavelo-decode-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      std::streamsize(bytes.size()));
    return dir / name;
  };
  EXPECT_TRUE(read_image_file(write("photo.JPEG", jpeg_bytes(sample()))));
  EXPECT_TRUE(read_image_file(write("plan.Png", png_bytes(sample()))));
  EXPECT_TRUE(read_image_file(write("view.webp", webp_bytes(sample()))));
  EXPECT_FALSE(read_image_file(write("jpeg-inside.png", jpeg_bytes(sample()))));
  EXPECT_FALSE(read_image_file(write("image.gif", png_bytes(sample()))));
  // A file that is not there: the system's own words.
  auto missing = read_image_file(dir / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error_text(), "Couldn't open " + (dir / "missing.png").string() + ": " +
                                      testing::system_words(ENOENT, /* ERROR_FILE_NOT_FOUND */ 2));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavelo
