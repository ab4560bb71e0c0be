#include "capture/grab.h"

#include <gtest/gtest.h>

#include "backends/fake/screen_grabber_fake.h"
#include "backends/fake/window_system_fake.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;
using platform::CaptureBorder;
using platform::RgbaImage;

// Long enough that a frame the script delivers always arrives in time on a
// loaded machine; the scripts that send nothing pay it in full.
constexpr auto kFrameLimit = 2s;
using fake_backend::FakeScreenGrabber;
using fake_backend::FakeWindowSystem;
using fake_backend::SessionScript;
using fake_backend::solid_image;
using Kind = SessionScript::Kind;

TEST(IsMostlyBlack, Thresholds) {
  // A 100 x 100 picture samples every pixel (step 1): 10,000 samples.
  auto with_black = [](int black_pixels, std::array<std::uint8_t, 3> black = {5, 5, 5}) {
    auto img = solid_image(100, 100, 200, 200, 200);
    for (int i = 0; i < black_pixels; ++i) {
      std::copy(black.begin(), black.end(), img.pixels.begin() + i * 4);
    }
    return img;
  };
  EXPECT_FALSE(is_mostly_black(with_black(9700)));  // exactly 97 %
  EXPECT_TRUE(is_mostly_black(with_black(9701)));
  EXPECT_FALSE(is_mostly_black(with_black(10000, {6, 0, 0})));
  EXPECT_FALSE(is_mostly_black(with_black(10000, {0, 0, 6})));
  EXPECT_TRUE(is_mostly_black(with_black(10000, {5, 5, 5})));
  EXPECT_TRUE(is_mostly_black(RgbaImage{}));
  EXPECT_TRUE(is_mostly_black(solid_image(1, 1, 0, 0, 0)));
  EXPECT_FALSE(is_mostly_black(solid_image(1, 1, 9, 0, 0)));

  // 6400 x 100 is sampled every 100 pixels: 64 x 1 samples on row 0.
  auto wide = solid_image(6400, 100, 0, 0, 0);
  for (std::uint32_t x = 0; x < 6400; x += 100) wide.pixels[x * 4] = 255;
  EXPECT_FALSE(is_mostly_black(wide));
  auto wide_off_grid = solid_image(6400, 100, 0, 0, 0);
  for (std::uint32_t x = 1; x < 6400; x += 100) wide_off_grid.pixels[x * 4] = 255;
  for (std::size_t i = 6400 * 4; i < wide_off_grid.pixels.size(); i += 4) wide_off_grid.pixels[i] = 255;
  EXPECT_TRUE(is_mostly_black(wide_off_grid));
}

class GrabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.put(5, fake_backend::program_window(9, "App", "title", {100, 50, 420, 290}));
    ws.edit(5, [](auto& w) { w.frame = Rect{108, 50, 412, 282}; });
  }
  Result<GrabbedImage> grab() {
    ::testing::internal::CaptureStderr();
    auto r = grab_window(p, 5);
    log = ::testing::internal::GetCapturedStderr();
    return r;
  }
  static SessionScript frame(RgbaImage img, std::size_t stride = 0, std::size_t drop = 0) {
    return SessionScript{Kind::frame, {}, std::move(img), stride, drop};
  }
  static SessionScript fail(std::string text) { return SessionScript{Kind::fail_to_start, std::move(text), {}, 0, 0}; }
  static SessionScript never() { return SessionScript{Kind::never, {}, {}, 0, 0}; }

  FakeWindowSystem ws;
  FakeScreenGrabber grabber;
  GrabPlatform p{ws, grabber, kFrameLimit};
  std::string log;
};

TEST_F(GrabTest, FirstSessionFrameWithFrameBounds) {
  auto img = solid_image(304, 232, 10, 20, 30);
  img.pixels[4 * 5] = 99;
  grabber.sessions = {frame(img, 304 * 4 + 64)};  // padded rows are taken apart
  auto r = grab();
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->method, "wgc");
  EXPECT_EQ(r->window_rect, (Rect{108, 50, 412, 282}));
  EXPECT_EQ(r->image.width, 304u);
  EXPECT_EQ(r->image.pixels, img.pixels);
  EXPECT_EQ(log, "");
  EXPECT_EQ(grabber.borders, std::vector<CaptureBorder>{CaptureBorder::none});
  EXPECT_EQ(grabber.sessions_joined, grabber.sessions_started);
  EXPECT_EQ(grabber.prints, 0);
}

TEST_F(GrabTest, SecondAttemptWithDefaultBorderIsSilent) {
  const struct {
    const char* name;
    SessionScript first;
  } cases[] = {
      {"start failure", fail("no capture item")},
      {"no frame in time", never()},
      {"ended without frame", SessionScript{Kind::end_without_frame, {}, {}, 0, 0}},
      {"short frame", frame(solid_image(8, 8, 90, 90, 90), 0, 1)},
  };
  for (const auto& c : cases) {
    FakeScreenGrabber g;
    g.sessions = {c.first, frame(solid_image(8, 8, 90, 90, 90))};
    GrabPlatform gp{ws, g, kFrameLimit};
    ::testing::internal::CaptureStderr();
    auto r = grab_window(gp, 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->method, "wgc");
    EXPECT_EQ(g.borders, (std::vector<CaptureBorder>{CaptureBorder::none, CaptureBorder::system_default}));
    EXPECT_EQ(g.sessions_joined, g.sessions_started) << c.name;
  }
}

TEST_F(GrabTest, FallsBackToPrintWithOneLogLine) {
  const struct {
    const char* name;
    std::deque<SessionScript> sessions;
    const char* log;
  } cases[] = {
      {"no frame", {never(), never()}, "[kavelo] Window capture failed: No frame arrived; trying PrintWindow\n"},
      {"mismatch", {fail("x"), frame(solid_image(8, 8, 90, 90, 90), 0, 4)},
       "[kavelo] Window capture failed: Frame size mismatch; trying PrintWindow\n"},
      {"session error", {fail("first"), fail("Access denied")},
       "[kavelo] Window capture failed: Access denied; trying PrintWindow\n"},
      {"black frame", {frame(solid_image(64, 64, 0, 0, 0))},
       "[kavelo] Window capture came back black; trying PrintWindow\n"},
  };
  for (const auto& c : cases) {
    FakeScreenGrabber g;
    g.sessions = c.sessions;
    g.print = FakeScreenGrabber::Print{solid_image(320, 240, 50, 60, 70), true};
    GrabPlatform gp{ws, g, kFrameLimit};
    ::testing::internal::CaptureStderr();
    auto r = grab_window(gp, 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log) << c.name;
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->method, "printwindow");
    EXPECT_EQ(r->window_rect, (Rect{100, 50, 420, 290})) << "the print uses the window rectangle";
    EXPECT_EQ(r->image.pixels[0], 50);
    EXPECT_EQ(g.prints, 1);
    EXPECT_EQ(g.sessions_joined, g.sessions_started) << c.name;
  }
}

TEST_F(GrabTest, PrintErrors) {
  using Print = FakeScreenGrabber::Print;
  const struct {
    const char* name;
    std::optional<Result<Print>> print;
    std::optional<Rect> rect;
    const char* error;
  } cases[] = {
      {"refused", Print{solid_image(4, 4, 80, 80, 80), false}, Rect{0, 0, 4, 4},
       "Windows couldn't read that window."},
      {"black", Print{solid_image(4, 4, 0, 0, 0), true}, Rect{0, 0, 4, 4},
       "The window came back blank. Make sure it isn't minimised and try again."},
      {"no bitmap", Result<Print>(make_error("Couldn't create a bitmap for the capture.")), Rect{0, 0, 4, 4},
       "Couldn't create a bitmap for the capture."},
      {"zero width", Print{solid_image(4, 4, 80, 80, 80), true}, Rect{5, 0, 5, 4}, "The window has no size."},
      {"closed", Print{solid_image(4, 4, 80, 80, 80), true}, std::nullopt, "The window has no size."},
  };
  for (const auto& c : cases) {
    FakeScreenGrabber g;
    g.sessions = {never(), never()};
    g.print = c.print;
    if (c.rect) {
      ws.edit(5, [&](auto& w) { w.rect = *c.rect; });
    } else {
      ws.remove(5);
    }
    GrabPlatform gp{ws, g, 20ms};
    ::testing::internal::CaptureStderr();
    auto r = grab_window(gp, 5);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error_text(), c.error) << c.name;
    SetUp();
  }
}

}  // namespace
}  // namespace kavelo
