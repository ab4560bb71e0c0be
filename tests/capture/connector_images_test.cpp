#include "capture/connector_images.h"

#include <gtest/gtest.h>

#include <fstream>

#include "capture/image_decode.h"
#include "image_test_util.h"

namespace kavelo {
namespace {

using testing::filled;
using testing::painted;
using testing::pixel;
using testing::png_bytes;
using testing::Rgb;
using testing::TempDir;

SavedView view_of(const std::vector<std::uint8_t>& bytes, std::string app, std::optional<std::string> name = {},
                  std::optional<std::string> document = {}) {
  return SavedView{std::string(bytes.begin(), bytes.end()), std::move(app), std::move(name), std::move(document), 42};
}

TEST(ViewsToSources, KeepsTheViewsThatDecodeInOrder) {
  TempDir dir;
  std::vector<SavedView> views;
  views.push_back(view_of(png_bytes(filled(320, 180, {200, 0, 0})), "rhino", "Top", "House.3dm"));
  views.push_back(view_of({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, "rhino", "Front"));
  views.push_back(view_of(png_bytes(filled(180, 320, {0, 0, 200})), "rhino", "Right"));
  Settings s;
  s.aspect = "4:3";
  s.longEdge = 1024;
  const auto sources = views_to_sources(std::move(views), s, std::nullopt, dir.path());
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].view, "Top");
  EXPECT_EQ(sources[0].document, "House.3dm");
  EXPECT_EQ(sources[1].view, "Right");
  EXPECT_EQ(sources[1].document, std::nullopt);
  for (const auto& src : sources) {
    EXPECT_EQ(src.method, "connector");
    EXPECT_EQ(src.aspect, "4:3");
    EXPECT_EQ(src.width, 1024u);
    EXPECT_EQ(src.height, 768u);
    EXPECT_FALSE(src.windowImage || src.detected || src.client || src.dpi || src.imageScale);
    EXPECT_TRUE(std::filesystem::exists(src.path));
  }
  EXPECT_NE(sources[0].id, sources[1].id);
}

TEST(ViewsToSources, AppAndLabelComeFromTheConnectorUnlessALabelIsGiven) {
  struct Case {
    const char* app_id;
    std::optional<std::string> label;
    const char* app;
    const char* app_label;
  } cases[] = {
      {"sketchup", std::nullopt, "sketchup", "SketchUp"},
      {"max", std::nullopt, "3dsmax", "3ds Max"},
      {"Blender", std::nullopt, "other", "App"},
      {"acme", std::string("Rhino 8"), "other", "Rhino 8"},
  };
  TempDir dir;
  const auto png = png_bytes(filled(64, 36, {10, 10, 10}));
  for (const auto& c : cases) {
    auto source = view_to_source(view_of(png, c.app_id), Settings{}, c.label, dir.path());
    ASSERT_TRUE(source) << c.app_id;
    EXPECT_EQ(source->app, c.app) << c.app_id;
    EXPECT_EQ(source->appLabel, c.app_label) << c.app_id;
  }
}

TEST(ViewsToSources, CutsTheMiddleOfASquareImageToTheFrame) {
  // 1000 x 1000 with 16:9 at 2048: the middle 1000 x 563 block (rows 218 to
  // 780) is green, everything outside it red.
  TempDir dir;
  const Image square = painted(1000, 1000, [](std::uint32_t, std::uint32_t y) {
    return y >= 218 && y < 781 ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
  });
  Settings s;
  auto source = view_to_source(view_of(png_bytes(square), "revit"), s, std::nullopt, dir.path());
  ASSERT_TRUE(source);
  auto stored = read_image_file(source->path);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->width, 2048u);
  ASSERT_EQ(stored->height, 1152u);
  for (std::uint32_t y : {2u, 576u, 1149u}) {
    EXPECT_LT(pixel(*stored, 1024, y)[0], 40) << y;
    EXPECT_GT(pixel(*stored, 1024, y)[1], 215) << y;
  }
}

TEST(ViewsToSources, AViewThatCannotBeSavedIsDropped) {
  TempDir dir;
  std::ofstream(dir.path() / "captures") << "not a folder";
  std::vector<SavedView> views;
  views.push_back(view_of(png_bytes(filled(64, 36, {1, 2, 3})), "rhino"));
  EXPECT_TRUE(views_to_sources(std::move(views), Settings{}, std::nullopt, dir.path() / "captures").empty());
}

}  // namespace
}  // namespace kavelo
