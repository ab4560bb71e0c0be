#pragma once
// Pictures read through memory shared with the X server (MIT-SHM).
// Last: Xlib's macros (Status, None, True...) clash with names of ours, so
// this header comes after every other one.
#include <cstddef>
#include <optional>

#include "platform/screen_grabber.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace kavelo::linux_backend {

// A rectangle of a drawable, in its own pixels.
struct Area {
  int x, y;
  unsigned width, height;
};

// A shared-memory segment (MIT-SHM) attached to one connection, into which
// the server writes a picture in one request instead of streaming megabytes
// through the socket, which takes many turns of the server when the machine
// is busy. Kept between reads it costs neither side fresh pages again.
class SharedImage {
 public:
  explicit SharedImage(::Display* dpy) : dpy_(dpy) {}
  ~SharedImage() { release(); }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  // The area of `drawable` as RGBA; none when the server cannot share
  // memory with us (another machine, no extension) or the read failed.
  std::optional<platform::RgbaImage> read(Drawable drawable, const Area& area, const XWindowAttributes& attrs);

  // Detaches and frees the segment.
  void release();

 private:
  // A segment of at least `bytes`, attached on both sides.
  bool reserve(std::size_t bytes);

  ::Display* dpy_;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
  std::size_t size_ = 0;
};

}  // namespace kavelo::linux_backend
