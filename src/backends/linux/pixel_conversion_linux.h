#pragma once
// X11 pictures turned into 8-bit RGBA.
// Last: Xlib's macros (Status, None, True...) clash with names of ours, so
// this header comes after every other one.
#include "platform/screen_grabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kavelo::linux_backend {

// An XImage as RGBA, rows without padding. Alpha comes from the pixel only
// for 32-bit deep windows; everything else is opaque. An image read from a
// pixmap carries no colour masks, so they come from the window's visual.
platform::RgbaImage to_rgba(XImage* img, const XWindowAttributes& attrs);

}  // namespace kavelo::linux_backend
