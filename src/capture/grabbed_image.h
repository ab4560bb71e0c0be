#pragma once
// The picture of a whole top-level window and where that window was on the
// screen, so that screen positions can be mapped into the picture.
#include <string>

#include "base/source.h"
#include "platform/screen_grabber.h"

namespace kavelo {

struct GrabbedImage {
  platform::RgbaImage image;
  std::string method;  // "wgc" (capture session) or "printwindow" (content print)
  Rect window_rect;    // screen pixels; its size need not equal the picture's
};

}  // namespace kavelo
