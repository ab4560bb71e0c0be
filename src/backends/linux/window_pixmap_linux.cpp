/*
 * Reads a redirected window's picture from the off-screen pixmap that Composite names for it,
 * cropped to the window's frame bounds. read_window first checks that the window is viewable and
 * has a size, then gets the crop from visible_area and names the pixmap. It reads through the
 * shared-memory path when it can and falls back to XGetImage over the socket, then frees the named
 * pixmap.
 */
#include <cstdint>

#include "backends/linux/display_linux.h"
#include "backends/linux/pixel_conversion_linux.h"
#include "backends/linux/window_pixmap_linux.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>

namespace kavelo::linux_backend {

using platform::RgbaImage;

namespace {

// The part of the window's pixmap that the window system reports as the
// window's frame bounds: the pixmap also holds the border the server draws
// round the window, and client-side shadows lie inside the window.
Area visible_area(Connection& conn, ::Window window, const XWindowAttributes& attrs) {
  const std::int64_t bw = attrs.border_width;
  std::int64_t x = bw, y = bw, w = attrs.width, h = attrs.height;
  // The property holds left, right, top and bottom in that order, read as signed 32-bit. For
  // example, width 800 with extents 20, 20, 10, 30 gives x = bw + 20 and w = 760. A negative
  // extent, or one that leaves nothing, is ignored and the whole window is kept.
  if (auto ext = conn.property32(window, "_GTK_FRAME_EXTENTS", XA_CARDINAL); ext && ext->size() == 4) {
    const std::int64_t l = static_cast<std::int32_t>((*ext)[0]), r = static_cast<std::int32_t>((*ext)[1]);
    const std::int64_t t = static_cast<std::int32_t>((*ext)[2]), b = static_cast<std::int32_t>((*ext)[3]);
    if (w - l - r > 0 && h - t - b > 0 && l >= 0 && r >= 0 && t >= 0 && b >= 0) {
      x += l, y += t, w -= l + r, h -= t + b;
    }
  }
  return {static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(w), static_cast<unsigned>(h)};
}

}  // namespace

std::optional<RgbaImage> read_window(Connection& conn, ::Window window, SharedImage& shared) {
  Display* dpy = conn.display();
  XWindowAttributes attrs;
  {
    ErrorTrap trap(dpy);
    if (!XGetWindowAttributes(dpy, window, &attrs) || trap.failed()) return std::nullopt;
  }
  if (attrs.width <= 0 || attrs.height <= 0 || attrs.map_state != IsViewable) return std::nullopt;
  const Area area = visible_area(conn, window, attrs);
  // This trap stays open through both naming the pixmap and the XGetImage fallback, so an error
  // from either shows in trap.failed().
  ErrorTrap trap(dpy);
  const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window);
  if (trap.failed()) return std::nullopt;
  std::optional<RgbaImage> out = shared.read(pixmap, area, attrs);
  if (!out) {
    XImage* img = XGetImage(dpy, pixmap, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    if (img && !trap.failed()) out = to_rgba(img, attrs);
    if (img) XDestroyImage(img);
  }
  XFreePixmap(dpy, pixmap);
  return out;
}

}  // namespace kavelo::linux_backend
