#include "app/commands/frame_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "capture/command_fixture.h"
#include "capture/image_jpeg.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"

namespace kavelo {
namespace {

using json = nlohmann::json;
using testing::decode_data_url;
using testing::painted;
using testing::Rgb;

class FramesTest : public testing::CommandFixture {
 protected:
  // A window capture whose window image is w x h.
  Source add_capture(std::uint32_t w, std::uint32_t h, const std::string& id = "cap-1") {
    const auto path = captures() / (id + "-window.jpg");
    const Image img = painted(w, h, [](std::uint32_t x, std::uint32_t y) {
      return Rgb{std::uint8_t(x), std::uint8_t(y), 90};
    }, 3);
    const auto jpeg = encode_jpeg(img, 85).value();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    Source s;
    s.id = id;
    s.app = "rhino";
    s.appLabel = "Rhino 8";
    s.method = "auto";
    s.aspect = "16:9";
    s.windowImage = path.string();
    s.uploadedUrl = "https://example.invalid/u.jpg";
    s.savedToRoom = "room-1";
    std::lock_guard lock(state_.sources_mutex);
    state_.sources.push_back(s);
    return s;
  }
  void add_upload(const std::string& id) {
    Source s;
    s.id = id;
    s.app = "upload";
    s.method = "upload";
    std::lock_guard lock(state_.sources_mutex);
    state_.sources.push_back(s);
  }
};

TEST_F(FramesTest, WindowImageErrors) {
  add_upload("up-1");
  Source broken = add_capture(200, 100, "broken");
  std::filesystem::remove(*broken.windowImage);
  struct Case {
    const char* id;
    std::string error;
  } cases[] = {
      {"nope", "Capture not found"},
      {"up-1", "This capture can't be adjusted (it came from a connector or an upload)."},
  };
  for (const auto& c : cases) {
    auto r = call("window_image", {{"id", c.id}});
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error_text(), c.error);
  }
  EXPECT_FALSE(call("window_image", {{"id", "broken"}}));
  auto adjusted = call("adjust_frame", {{"id", "broken"}, {"rect", {0, 0, 1, 1}}});
  ASSERT_FALSE(adjusted);
  EXPECT_EQ(adjusted.error_text().rfind("Couldn't open the window image: ", 0), 0u) << adjusted.error_text();
  EXPECT_EQ(call("adjust_frame", {{"id", "up-1"}, {"rect", {0, 0, 1, 1}}}).error_text(),
            "This capture has no window image to adjust.");
}

TEST_F(FramesTest, WindowImagePreviewSizeAndFractions) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t preview_w, preview_h;
  } cases[] = {{3840, 2160, 1800, 1013}, {1800, 1200, 1800, 1200}, {1801, 1000, 1800, 999}, {1000, 3000, 1000, 3000}};
  state_.settings.aspect = "4:3";
  for (const auto& c : cases) {
    const std::string id = std::to_string(c.w) + "x" + std::to_string(c.h);
    Source s = add_capture(c.w, c.h, id);
    {
      std::lock_guard lock(state_.sources_mutex);
      find_source(state_.sources, id)->detected =
          Rect{std::int32_t(c.w / 4), std::int32_t(c.h / 4), std::int32_t(c.w * 3 / 4), std::int32_t(c.h * 3 / 4)};
    }
    auto r = call("window_image", {{"id", id}});
    ASSERT_TRUE(r) << id << ": " << r.error_text();
    const json view = json::parse(*r);
    std::vector<std::string> keys;
    for (auto it = view.begin(); it != view.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(view["width"], c.w);
    EXPECT_EQ(view["height"], c.h);
    EXPECT_EQ(view["aspect"], "4:3");
    EXPECT_TRUE(view["client"].is_null());
    if (c.w == 3840) {
      EXPECT_EQ(view["detected"], json::parse("[0.25,0.25,0.5,0.5]"));
    }
    auto preview = decode_data_url(view["dataUrl"].get<std::string>());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, c.preview_w) << id;
    EXPECT_EQ(preview->height, c.preview_h) << id;
  }
  // Keys in the record's order.
  const std::string text = call("window_image", {{"id", "3840x2160"}}).value();
  EXPECT_LT(text.find("\"dataUrl\""), text.find("\"width\""));
  EXPECT_LT(text.find("\"height\""), text.find("\"detected\""));
  EXPECT_LT(text.find("\"client\""), text.find("\"aspect\""));
}

TEST_F(FramesTest, DrawnFrameLimits) {
  // 1000 x 800 window image.
  struct Case {
    const char* name;
    std::array<float, 4> rect;
    std::optional<Rect> detected;  // none: "Draw a bigger frame."
  } cases[] = {
      {"reaching left of the image", {-0.2f, 0.1f, 0.5f, 0.5f}, Rect{0, 80, 300, 480}},
      {"50 wide at the right edge", {0.95f, 0, 0.2f, 1}, std::nullopt},
      {"exactly 64 x 64", {0, 0, 0.064f, 0.08f}, Rect{0, 0, 64, 64}},
      {"63 wide", {0, 0, 0.063f, 0.5f}, std::nullopt},
      {"63 high", {0, 0, 0.5f, 0.07875f}, std::nullopt},
      {"not a number is refused", {std::numeric_limits<float>::quiet_NaN(), 0, 1, 1}, std::nullopt},
  };
  Source s = add_capture(1000, 800);
  for (const auto& c : cases) {
    auto r = learn_frame(&folders_, s, c.rect, Settings{});
    if (!c.detected) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error_text(), "Draw a bigger frame.") << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error_text();
    EXPECT_EQ(r->first.detected, c.detected) << c.name;
  }
}

TEST_F(FramesTest, InsetsInDevicePixelsFromTheClientArea) {
  // 1600 x 1024, so the fractions below are exact in 32-bit floats; the drawn
  // frame is (150, 80)-(1000, 800).
  const std::array<float, 4> frame{150.0f / 1600, 80.0f / 1024, 850.0f / 1600, 720.0f / 1024};
  struct Case {
    const char* name;
    std::optional<Rect> client;
    std::optional<std::uint32_t> dpi;
    std::optional<float> image_scale;
    Insets insets;
  } cases[] = {
      {"client, 144 DPI", Rect{100, 50, 1100, 850}, 144, 1.0f, {50 / 1.5f, 30 / 1.5f, 100 / 1.5f, 50 / 1.5f}},
      {"picture scale 2 at 96 DPI", Rect{100, 50, 1100, 850}, 96, 2.0f, {25, 15, 50, 25}},
      {"no client, DPI or scale", std::nullopt, std::nullopt, std::nullopt, {150, 80, 600, 224}},
      {"frame outside the client", Rect{200, 100, 900, 700}, 96, 1.0f, {0, 0, 0, 0}},
      {"zero DPI counts as 1", std::nullopt, 0, 1.0f, {150, 80, 600, 224}},
      {"NaN scale counts as 1", std::nullopt, 96, std::numeric_limits<float>::quiet_NaN(), {150, 80, 600, 224}},
      {"zero scale counts as 1", std::nullopt, 96, 0.0f, {150, 80, 600, 224}},
  };
  Source base = add_capture(1600, 1024);
  for (const auto& c : cases) {
    Source s = base;
    s.client = c.client;
    s.dpi = c.dpi;
    s.imageScale = c.image_scale;
    auto r = learn_frame(&folders_, s, frame, Settings{});
    ASSERT_TRUE(r) << c.name << ": " << r.error_text();
    EXPECT_EQ(r->first.detected, (Rect{150, 80, 1000, 800})) << c.name;
    EXPECT_EQ(r->second, c.insets) << c.name << ": " << r->second.left << ", " << r->second.top << ", "
                                   << r->second.right << ", " << r->second.bottom;
  }
}

TEST_F(FramesTest, AdjustReplacesTheSourceInPlaceAndRemembersTheFrame) {
  add_upload("first");
  const Source before = add_capture(1000, 800);
  add_upload("last");
  state_.settings.aspect = "1:1";
  state_.settings.longEdge = 1024;
  auto r = call("adjust_frame", {{"id", "cap-1"}, {"rect", {0.1, 0.1, 0.5, 0.5}}});
  ASSERT_TRUE(r) << r.error_text();
  const json reply = json::parse(*r);
  EXPECT_EQ(reply["id"], "cap-1");
  EXPECT_EQ(reply["method"], "taught");
  EXPECT_EQ(reply["aspect"], "16:9");  // as captured
  EXPECT_EQ(reply["width"], 1024);
  EXPECT_EQ(reply["height"], 1024);
  EXPECT_TRUE(reply["uploadedUrl"].is_null());
  EXPECT_TRUE(reply["savedToRoom"].is_null());
  EXPECT_EQ(reply["windowImage"], *before.windowImage);
  EXPECT_EQ(reply["detected"], json::parse(R"({"left":100,"top":80,"right":600,"bottom":480})"));
  {
    std::lock_guard lock(state_.sources_mutex);
    ASSERT_EQ(state_.sources.size(), 3u);
    EXPECT_EQ(state_.sources[1].id, "cap-1");
    EXPECT_EQ(state_.sources[1].method, "taught");
  }
  EXPECT_TRUE(std::filesystem::exists(captures() / "cap-1.jpg"));
  EXPECT_EQ(state_.settings.taught.at("rhino"), (Insets{100, 80, 400, 320}));
  EXPECT_EQ(app_.event_names(), std::vector<std::string>{"sources-changed"});
  // Both files were written.
  flush_saves(state_);
  EXPECT_EQ(load_settings(&folders_).taught.at("rhino"), (Insets{100, 80, 400, 320}));
  const auto stored = load_sources(&folders_);  // keeps the sources whose image exists
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].method, "taught");
}

TEST_F(FramesTest, AFailedSaveChangesNothing) {
  add_capture(1000, 800);
  std::filesystem::create_directories(captures() / "cap-1.jpg");  // a folder where the image goes
  auto r = call("adjust_frame", {{"id", "cap-1"}, {"rect", {0, 0, 1, 1}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error_text().rfind("Couldn't save the capture: ", 0), 0u) << r.error_text();
  EXPECT_TRUE(state_.settings.taught.empty());
  EXPECT_EQ(state_.sources[0].method, "auto");
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(FramesTest, ForgetFrameRemovesOneKeyAndAlwaysSaves) {
  state_.settings.taught["rhino"] = Insets{1, 2, 3, 4};
  state_.settings.taught["x:foo"] = Insets{5, 6, 7, 8};
  auto r = call("forget_frame", {{"appKey", "rhino"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(*r)["taught"], json::parse(R"({"x:foo":{"left":5.0,"top":6.0,"right":7.0,"bottom":8.0}})"));
  flush_saves(state_);
  std::filesystem::remove(settings_path(&folders_));
  r = call("forget_frame", {{"appKey", "RHINO"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(*r)["taught"].size(), 1u);
  flush_saves(state_);
  EXPECT_TRUE(std::filesystem::exists(settings_path(&folders_)));
  EXPECT_TRUE(app_.events().empty());
}

}  // namespace
}  // namespace kavelo
