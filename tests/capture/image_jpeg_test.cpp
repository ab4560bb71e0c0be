#include "capture/image_jpeg.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "capture/image_decode.h"
#include "image_test_util.h"

namespace kavelo {
namespace {

using testing::painted;
using testing::Rgb;

// The reference: one TurboJPEG call on the whole picture, same quality and
// chroma subsampling.
std::vector<std::uint8_t> reference_jpeg(const Image& img, int quality) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, img.pixels.data(), int(img.width), 0, int(img.height),
                        img.channels == 4 ? TJPF_RGBX : TJPF_RGB, &out, &size, TJSAMP_420, quality,
                        TJFLAG_ACCURATEDCT),
            0);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

TEST(EncodeJpeg, StripsDecodeToTheSamePixelsAsOneEncoder) {
  // Heights below and above the strip threshold, and sizes that leave a
  // partial block row and column at the end.
  struct Case {
    std::uint32_t w, h, channels;
  } cases[] = {{200, 100, 3}, {1001, 999, 4}, {2048, 1152, 3}, {64, 4000, 3}};
  for (const auto& c : cases) {
    const Image img = painted(c.w, c.h, [](std::uint32_t x, std::uint32_t y) {
      return Rgb{std::uint8_t(x * 7 + y), std::uint8_t((x ^ y) * 3), std::uint8_t(y * 5 + (x >> 3))};
    }, c.channels);
    auto ours = encode_jpeg(img, 92);
    ASSERT_TRUE(ours) << ours.error_text();
    auto mine = decode_image(*ours);
    auto ref = decode_image(reference_jpeg(img, 92));
    ASSERT_TRUE(mine) << c.w << "x" << c.h << ": " << mine.error_text();
    ASSERT_TRUE(ref);
    EXPECT_EQ(mine->width, c.w);
    EXPECT_EQ(mine->height, c.h);
    EXPECT_TRUE(mine->pixels == ref->pixels) << c.w << "x" << c.h;
  }
}

TEST(EncodeJpeg, RefusesWhatAJpegCannotHold) {
  EXPECT_FALSE(encode_jpeg(Image{}, 92));
  EXPECT_FALSE(encode_jpeg(ImageView(nullptr, 65536, 1, 3), 92));
  const Image grey = make_image(4, 4, 1);
  EXPECT_FALSE(encode_jpeg(grey, 92));
}

}  // namespace
}  // namespace kavelo
