#include "capture/detect.h"

#include <gtest/gtest.h>

#include <functional>

#include "image_test_util.h"

namespace kavelo {
namespace {

using testing::painted;
using testing::Rgb;

// A grey picture of w x h whose level at (x, y) is f(x, y).
GreyImage grey_of(std::int32_t w, std::int32_t h, const std::function<std::uint8_t(std::int32_t, std::int32_t)>& f) {
  GreyImage g{Rect{0, 0, w, h}, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h))};
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) g.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = f(x, y);
  return g;
}

struct BandCase {
  const char* name;
  std::int32_t lines;        // scanned lines
  std::int32_t range;        // sample range across them
  std::int32_t band_start;
  std::int32_t band_lines;
  std::uint8_t band_level;   // on a background of 100
  std::vector<std::int32_t> separators;
};

TEST(FindSeparators, BandsOfOneToSixUniformLinesWithContrast) {
  const BandCase cases[] = {
      {"one line", 400, 300, 200, 1, 140, {200}},
      {"six lines", 400, 300, 200, 6, 140, {202}},
      {"seven lines", 400, 300, 200, 7, 140, {}},
      {"contrast 10", 400, 300, 200, 2, 110, {200}},
      {"contrast 9", 400, 300, 200, 2, 109, {}},
      {"darker band", 400, 300, 200, 3, 60, {201}},
      {"180 lines", 180, 300, 90, 2, 140, {90}},
      {"179 lines", 179, 300, 90, 2, 140, {}},
      {"sample range 40", 400, 40, 200, 2, 140, {200}},
      {"sample range 39", 400, 39, 200, 2, 140, {}},
      {"too near the start", 400, 300, 1, 2, 140, {}},
      {"first scanned line", 400, 300, 4, 1, 140, {4}},
      {"two bands", 400, 300, 100, 2, 30, {100, 300}},
  };
  for (const auto& c : cases) {
    const auto level = [&](std::int32_t line) -> std::uint8_t {
      const bool second = std::string_view(c.name) == "two bands" && line >= 300 && line < 302;
      return (line >= c.band_start && line < c.band_start + c.band_lines) || second ? c.band_level : 100;
    };
    // The same band scanned as columns and, transposed, as rows.
    const GreyImage cols = grey_of(c.lines, c.range, [&](std::int32_t x, std::int32_t) { return level(x); });
    EXPECT_EQ(find_separators(cols, Rect{0, 0, c.lines, c.range}, ScanDirection::Columns), c.separators) << c.name;
    const GreyImage rows = grey_of(c.range, c.lines, [&](std::int32_t, std::int32_t y) { return level(y); });
    EXPECT_EQ(find_separators(rows, Rect{0, 0, c.range, c.lines}, ScanDirection::Rows), c.separators) << c.name;
  }
}

TEST(FindSeparators, NeitherAStepNorANoisyBandIsASeparator) {
  const GreyImage step = grey_of(400, 300, [](std::int32_t x, std::int32_t) { return x < 200 ? 100 : 160; });
  EXPECT_TRUE(find_separators(step, Rect{0, 0, 400, 300}, ScanDirection::Columns).empty());
  // A band whose samples spread over many grey levels is not uniform.
  const GreyImage noisy = grey_of(400, 300, [](std::int32_t x, std::int32_t y) {
    return x >= 200 && x < 202 ? std::uint8_t(y * 7 % 256) : std::uint8_t(100);
  });
  EXPECT_TRUE(find_separators(noisy, Rect{0, 0, 400, 300}, ScanDirection::Columns).empty());
}

TEST(PartsBetween, PartsStartTwoPixelsFromEachCutAndSmallOnesGo) {
  struct Case {
    const char* name;
    Rect r;
    std::vector<std::int32_t> seps;
    ScanDirection dir;
    std::vector<Rect> parts;
  } cases[] = {
      {"columns", {0, 0, 1000, 800}, {300, 700}, ScanDirection::Columns,
       {{2, 0, 298, 800}, {302, 0, 698, 800}, {702, 0, 998, 800}}},
      {"narrow part dropped", {0, 0, 1000, 800}, {123}, ScanDirection::Columns, {{125, 0, 998, 800}}},
      {"120 wide kept", {0, 0, 1000, 800}, {124, 126}, ScanDirection::Columns, {{2, 0, 122, 800}, {128, 0, 998, 800}}},
      {"rows", {10, 0, 500, 400}, {200}, ScanDirection::Rows, {{10, 2, 500, 198}, {10, 202, 500, 398}}},
      {"low part dropped", {10, 0, 500, 400}, {93}, ScanDirection::Rows, {{10, 95, 500, 398}}},
      {"too small whole", {0, 0, 119, 800}, {}, ScanDirection::Rows, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parts_between(c.r, c.seps, c.dir), c.parts) << c.name;
}

TEST(ChooseRegion, PointRuleThenLargestLaterOnTies) {
  const Rect searched{0, 0, 1200, 1200};  // 1/12 is 120,000
  const std::vector<Rect> regions = {{0, 0, 300, 400}, {300, 0, 600, 400}, {600, 0, 610, 10}, {0, 400, 1200, 800}};
  struct Case {
    const char* name;
    std::optional<platform::Point> point;
    std::optional<Rect> chosen;
  } cases[] = {
      {"no point: largest", std::nullopt, Rect{0, 400, 1200, 800}},
      {"point in a big enough region", platform::Point{310, 10}, Rect{300, 0, 600, 400}},
      {"right edge is outside", platform::Point{300, 10}, Rect{300, 0, 600, 400}},
      {"point in a tiny region", platform::Point{605, 5}, Rect{0, 400, 1200, 800}},
      {"point nowhere", platform::Point{5000, 5000}, Rect{0, 400, 1200, 800}},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_region(regions, c.point, searched), c.chosen) << c.name;
  EXPECT_EQ(choose_region({{0, 0, 100, 100}, {200, 0, 300, 100}}, std::nullopt, searched), (Rect{200, 0, 300, 100}));
  EXPECT_EQ(choose_region({}, platform::Point{1, 1}, searched), std::nullopt);
}

// A program window of 1280 x 800: a flat side panel, a dark separator, a
// shaded viewport, another separator and a flat panel on the right.
Image three_panel_window() {
  return painted(1280, 800, [](std::uint32_t x, std::uint32_t) {
    if (x < 250 || x >= 1002) return Rgb{90, 90, 90};
    if (x < 252 || x >= 1000) return Rgb{30, 30, 30};
    const auto v = std::uint8_t(120 + (x - 252) / 8);
    return Rgb{v, v, std::uint8_t(v + 20)};
  });
}

TEST(DetectRegions, PaintedSeparatorsGiveThreeRegionsAndTheMiddleIsChosen) {
  const Image window = three_panel_window();
  const Rect client{0, 0, 1280, 800};
  const auto regions = detect_regions(window, client, 3);
  // Each part also loses two rows at the top and bottom: the row scan of a
  // column part yields that part between its own edges.
  const std::vector<Rect> expected = {{2, 2, 248, 798}, {252, 2, 998, 798}, {1002, 2, 1278, 798}};
  EXPECT_EQ(regions, expected);
  EXPECT_EQ(choose_region(regions, std::nullopt, client), expected[1]);
  EXPECT_EQ(choose_region(regions, platform::Point{100, 400}, client), expected[0]);
}

TEST(DetectRegions, SmallOrUnsplitRectanglesComeBackWhole) {
  const Image window = three_panel_window();
  EXPECT_EQ(detect_regions(window, Rect{0, 0, 119, 800}, 3), (std::vector<Rect>{{0, 0, 119, 800}}));
  EXPECT_EQ(detect_regions(window, Rect{300, 100, 900, 700}, 3), (std::vector<Rect>{{300, 100, 900, 700}}));
  // Limited to the picture first.
  EXPECT_EQ(detect_regions(window, Rect{-50, -50, 100, 2000}, 1), (std::vector<Rect>{{0, 0, 100, 800}}));
}

}  // namespace
}  // namespace kavelo
