#pragma once
// What every ScreenGrabber keeps, with the window system beside it, run
// against each backend through the same environment as the window-system
// suite (window_system_contract.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "capture/grab.h"
#include "platform/window_system_contract.h"

namespace kavelo::contract {

inline std::array<std::uint8_t, 3> pixel(const platform::RgbaImage& img, int x, int y) {
  const auto* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4;
  return {p[0], p[1], p[2]};
}

template <class Env>
class ScreenGrabberContract : public BackendContract<Env> {};
TYPED_TEST_SUITE_P(ScreenGrabberContract);

// The grab is the window's frame bounds, with what the program painted in
// its colours at its place: the house in the viewport, the dark side panel,
// the light toolbar.
TYPED_TEST_P(ScreenGrabberContract, GrabIsTheWindowAsPainted) {
  auto& env = this->env;
  auto& windows = env.windows();
  StandInOptions options;
  options.at = {40, 30};
  options.width = 1000;
  options.height = 640;
  options.printable = true;
  auto m = env.start(options);
  ASSERT_TRUE(m);
  const WindowId w = m->window;

  ::testing::internal::CaptureStderr();
  auto grab = grab_window(GrabPlatform{windows, env.grabber()}, w);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(grab.ok()) << grab.error_text();

  const auto frame = windows.frame_bounds(w);
  ASSERT_TRUE(frame);
  EXPECT_EQ(grab->window_rect, *frame);
  ASSERT_EQ(grab->image.width, static_cast<std::uint32_t>(frame->right - frame->left));
  ASSERT_EQ(grab->image.height, static_cast<std::uint32_t>(frame->bottom - frame->top));
  const Point origin = env.client_origin(w);
  const int ox = origin.x - frame->left, oy = origin.y - frame->top;
  const Rect& v = m->viewport;
  const int cx = (v.left + v.right) / 2, cy = (v.top + v.bottom) / 2 + 30;  // the house's wall
  EXPECT_EQ(pixel(grab->image, ox + cx, oy + cy), (std::array<std::uint8_t, 3>{200, 170, 120}));
  EXPECT_EQ(pixel(grab->image, ox + 5, oy + 5), (std::array<std::uint8_t, 3>{58, 58, 58}));
  EXPECT_EQ(pixel(grab->image, ox + v.left + 4, oy + 40), (std::array<std::uint8_t, 3>{214, 214, 214}));
}

TYPED_TEST_P(ScreenGrabberContract, ClosedWindowIsRefusedWithoutHarm) {
  auto& env = this->env;
  auto& grabber = env.grabber();
  auto m = env.start(StandInOptions{});
  ASSERT_TRUE(m);
  const WindowId w = m->window;
  m->close();
  EXPECT_FALSE(grabber.start_session(w, platform::CaptureBorder::none, [](const platform::Frame&) { return false; })
                   .ok());
  auto print = grabber.print_window(w);
  ASSERT_FALSE(print.ok());
  EXPECT_EQ(print.error_text(), "The window has no size.");
  ::testing::internal::CaptureStderr();
  auto grab = grab_window(GrabPlatform{env.windows(), grabber}, w);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(grab.ok());
  EXPECT_EQ(grab.error_text(), "The window has no size.");
}

REGISTER_TYPED_TEST_SUITE_P(ScreenGrabberContract, GrabIsTheWindowAsPainted, ClosedWindowIsRefusedWithoutHarm);

}  // namespace kavelo::contract
