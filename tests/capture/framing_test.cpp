#include "capture/framing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>

#include "capture/image_decode.h"
#include "capture/image_jpeg.h"
#include "image_test_util.h"

namespace kavelo {
namespace {

using testing::decode_data_url;
using testing::filled;
using testing::painted;
using testing::pixel;
using testing::Rgb;

struct AspectCase {
  const char* text;
  float ratio;
};

TEST(ParseAspect, ReadsTwoNumbersElseFallsBackToSixteenNinths) {
  const float fallback = 16.0f / 9.0f;
  const AspectCase cases[] = {
      {"16:9", fallback},     {" 16 : 9 ", fallback}, {"16:9:5", fallback}, {"16:0", fallback},
      {"0:9", fallback},      {"a:b", fallback},      {"169", fallback},    {"", fallback},
      {"-4:3", fallback},     {"9:16", 0.5625f},      {"4:3", 4.0f / 3.0f}, {"3:2:", 1.5f},
      {"1e40:1e-40", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_aspect(c.text), c.ratio) << '"' << c.text << '"';
}

struct SizeCase {
  const char* aspect;
  std::uint32_t long_edge;
  Size size;
};

TEST(OutputSize, FiveAspectsFloatRoundingAndLongEdgeLimit) {
  const SizeCase cases[] = {
      {"16:9", 2048, {2048, 1152}},
      {"3:2", 2048, {2048, 1365}},
      {"4:3", 2048, {2048, 1536}},
      {"1:1", 2048, {2048, 2048}},
      {"9:16", 2048, {1152, 2048}},
      // 32-bit float arithmetic decides these halves.
      {"16:9", 1032, {1032, 581}},
      {"4:3", 1026, {1026, 770}},
      {"nonsense", 1024, {1024, 576}},
      // A long edge above 4096 counts as 4096.
      {"16:9", 100000, {4096, 2304}},
      {"9:16", std::numeric_limits<std::uint32_t>::max(), {2304, 4096}},
      {"16:9", 0, {1, 1}},
      {"1000:1", 1024, {1024, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(output_size(c.aspect, c.long_edge), c.size) << c.aspect << " at " << c.long_edge;
}

struct CutCase {
  const char* name;
  std::uint32_t w, h;
  Rect rect;
  const char* aspect;
  std::uint32_t long_edge;
  Block block;
  ResizeFilter filter;
};

TEST(PlanCut, CutsAroundTheCentreAndClampsToAtLeastOnePixel) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const CutCase cases[] = {
      {"square from wide", 1920, 1080, {0, 0, 1920, 1080}, "1:1", 2048, {420, 0, 1080, 1080}, ResizeFilter::Lanczos3},
      {"wide block, triangle", 4000, 2000, {0, 0, 4000, 2000}, "16:9", 1536, {222, 0, 3556, 2000},
       ResizeFilter::Triangle},
      {"tall from square", 1000, 1000, {0, 0, 1000, 1000}, "16:9", 2048, {0, 218, 1000, 563},
       ResizeFilter::Lanczos3},
      {"rect beyond image clamps first", 1000, 500, {-500, -100, 1500, 900}, "1:1", 1024, {250, 0, 500, 500},
       ResizeFilter::Lanczos3},
      // Exactly twice the output width keeps Lanczos3; one more column switches.
      {"factor two", 4096, 2304, {0, 0, 4096, 2304}, "16:9", 2048, {0, 0, 4096, 2304}, ResizeFilter::Lanczos3},
      {"beyond factor two", 4098, 2305, {0, 0, 4098, 2305}, "16:9", 2048, {0, 0, 4098, 2305},
       ResizeFilter::Triangle},
      {"left beyond width", 800, 600, {900, 0, 1000, 600}, "16:9", 1024, {799, 0, 1, 600}, ResizeFilter::Lanczos3},
      {"top at height", 800, 600, {0, 600, 800, 700}, "16:9", 1024, {0, 599, 800, 1}, ResizeFilter::Lanczos3},
      {"inverted by a top offset", 800, 600, {0, 30, 800, 20}, "16:9", 1024, {0, 30, 800, 1},
       ResizeFilter::Lanczos3},
      {"extreme coordinates", 640, 480, {kMin, kMin, kMax, kMax}, "4:3", 1024, {0, 0, 640, 480},
       ResizeFilter::Lanczos3},
      {"extreme inverted", 640, 480, {kMax, kMax, kMin, kMin}, "4:3", 1024, {639, 479, 1, 1},
       ResizeFilter::Lanczos3},
  };
  for (const auto& c : cases) {
    const CutPlan plan = plan_cut(c.w, c.h, c.rect, c.aspect, output_size(c.aspect, c.long_edge));
    EXPECT_EQ(plan.block.left, c.block.left) << c.name;
    EXPECT_EQ(plan.block.top, c.block.top) << c.name;
    EXPECT_EQ(plan.block.width, c.block.width) << c.name;
    EXPECT_EQ(plan.block.height, c.block.height) << c.name;
    EXPECT_EQ(plan.filter, c.filter) << c.name;
  }
}

TEST(CropAndScale, KeepsOnlyTheCentredCutAndDropsAlpha) {
  // Red | green | blue columns; the 1:1 cut of the middle is all green. Alpha
  // 0 everywhere must not darken anything (dropped, not blended).
  Image img = painted(1920, 1080, [](std::uint32_t x, std::uint32_t) {
    return x < 420 ? Rgb{255, 0, 0} : x < 1500 ? Rgb{0, 200, 0} : Rgb{0, 0, 255};
  });
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 0;
  const Image out = crop_and_scale(img, Rect{0, 0, 1920, 1080}, "1:1", 1024);
  ASSERT_EQ(out.width, 1024u);
  ASSERT_EQ(out.height, 1024u);
  ASSERT_EQ(out.channels, 3u);
  for (std::uint32_t x : {0u, 1u, 512u, 1022u, 1023u}) {
    const std::uint8_t* p = pixel(out, x, 512);
    EXPECT_EQ(p[0], 0) << x;
    EXPECT_EQ(p[1], 200) << x;
    EXPECT_EQ(p[2], 0) << x;
  }
}

TEST(CropAndScale, DegenerateInputsStillGiveTheOutputSize) {
  const Image tiny = filled(1, 1, {10, 20, 30});
  const Image up = crop_and_scale(tiny, Rect{5, 5, 0, 0}, "9:16", 1024);
  EXPECT_EQ(up.width, 576u);
  EXPECT_EQ(up.height, 1024u);
  EXPECT_EQ(pixel(up, 300, 700)[2], 30);
  const Image none = crop_and_scale(Image{}, Rect{0, 0, 10, 10}, "1:1", 1024);
  EXPECT_EQ(none.width, 1024u);
  EXPECT_EQ(none.byte_size(), none.pixels.size());
}

struct ThumbCase {
  std::uint32_t w, h;
  std::uint32_t thumb_h;  // 0: bare prefix
};

TEST(Thumbnail, HeightTruncatesAndDegenerateShapesGiveTheBarePrefix) {
  const ThumbCase cases[] = {
      {1, 1, 360}, {2048, 1152, 202}, {100, 50, 180}, {361, 1, 0}, {1, 3072, 0}, {1, 183, 0},
  };
  for (const auto& c : cases) {
    const std::string url = thumbnail_data_url(filled(c.w, c.h, {90, 160, 30}, 3));
    if (c.thumb_h == 0) {
      EXPECT_EQ(url, JPEG_DATA_URL_PREFIX) << c.w << "x" << c.h;
      continue;
    }
    auto thumb = decode_data_url(url);
    ASSERT_TRUE(thumb) << thumb.error_text();
    EXPECT_EQ(thumb->width, 360u);
    EXPECT_EQ(thumb->height, c.thumb_h) << c.w << "x" << c.h;
  }
}

TEST(Thumbnail, AveragesTheArea) {
  // Alternating black and white columns average to mid-grey.
  const Image stripes = painted(720, 360, [](std::uint32_t x, std::uint32_t) {
    return x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  }, 3);
  auto thumb = decode_data_url(thumbnail_data_url(stripes));
  ASSERT_TRUE(thumb);
  const std::uint8_t* p = pixel(*thumb, 180, 90);
  EXPECT_NEAR(p[0], 128, 3);
}

class FinishSource : public ::testing::Test {
 protected:
  testing::TempDir tmp_;
  const std::filesystem::path& dir_ = tmp_.path();
};

TEST_F(FinishSource, WritesTheJpegAndFillsTheImageFields) {
  Source rec = new_source("blender", "Blender", "16:9");
  rec.method = "auto";
  const auto before = std::chrono::system_clock::now();
  auto done = finish_source(dir_ / "captures", rec, filled(2048, 1152, {1, 2, 3}, 3));
  ASSERT_TRUE(done) << done.error_text();
  EXPECT_EQ(done->id.size(), 36u);
  EXPECT_EQ(done->id[14], '4');
  EXPECT_EQ(done->path, (dir_ / "captures" / (done->id + ".jpg")).string());
  EXPECT_EQ(done->width, 2048u);
  EXPECT_EQ(done->height, 1152u);
  EXPECT_EQ(done->method, "auto");
  EXPECT_EQ(done->app, "blender");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
  EXPECT_GE(done->createdAt, std::uint64_t(ms));
  auto stored = read_image_file(done->path);
  ASSERT_TRUE(stored) << stored.error_text();
  EXPECT_EQ(stored->width, 2048u);
  auto thumb = decode_data_url(done->thumb);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->height, 202u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "captures"), {}), 1);
}

TEST_F(FinishSource, KeepsAGivenIdAndReplacesItsFile) {
  Source rec = new_source("rhino", "Rhino 8", "1:1");
  rec.id = "fixed-id";
  ASSERT_TRUE(finish_source(dir_, rec, filled(64, 64, {0, 0, 0}, 3)));
  auto again = finish_source(dir_, rec, filled(32, 16, {0, 0, 0}, 3));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, "fixed-id");
  auto stored = read_image_file(dir_ / "fixed-id.jpg");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width, 32u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(FinishSource, AnUnwritableFolderIsTheSaveError) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "captures") << "a file, not a folder";
  auto done = finish_source(dir_ / "captures", new_source("other", "App", "16:9"), filled(8, 8, {0, 0, 0}, 3));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error_text().rfind("Couldn't save the capture: ", 0), 0u) << done.error_text();
}

TEST_F(FinishSource, AnIdThatIsNotAFileNameIsRefused) {
  for (const char* id : {"../escape", "a/b", "..", "c:\\x"}) {
    Source rec = new_source("other", "App", "16:9");
    rec.id = id;
    auto done = finish_source(dir_ / "captures", rec, filled(8, 8, {0, 0, 0}, 3));
    ASSERT_FALSE(done) << id;
    EXPECT_EQ(done.error_text().rfind("Couldn't save the capture: ", 0), 0u) << done.error_text();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escape.jpg"));
}

}  // namespace
}  // namespace kavelo
