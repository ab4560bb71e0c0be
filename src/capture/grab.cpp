/*
 * Takes the picture of a window. grab_window tries a capture session without a border, then one
 * with the system's default border. If both fail, or the frame is mostly black, it falls back to
 * print_window. grab_wgc starts a session whose handler owns a FrameSender; the first frame is
 * copied without row padding into a shared FrameChannel. The calling thread waits on the channel's
 * condition variable up to the timeout, takes the value, and only then stops and joins the
 * session. If the handler is destroyed without sending, the sender's destructor closes the channel
 * so the waiter wakes at once.
 */
#include "capture/grab.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.h"

namespace kavelo {
namespace {

using platform::RgbaImage;

// A one-shot channel for the first frame. The sending end lives in the frame
// handler; when the session drops the handler without sending, the channel
// closes and the waiting side stops waiting at once.
struct FrameChannel {
  // Guards value and closed, which the handler thread and the waiting thread both touch.
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<RgbaImage> value;
  // This is the wait predicate. It is set either by send or by the sender's destructor.
  bool closed = false;
};

class FrameSender {
 public:
  explicit FrameSender(std::shared_ptr<FrameChannel> channel) : channel_(std::move(channel)) {}
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;
  // Destroying the sender without sending closes the channel, so grab_wgc does not sit out the
  // whole timeout.
  ~FrameSender() { close(); }

  bool holding() const { return holding_; }

  void send(RgbaImage image) {
    // Only the first call delivers anything; later frames are ignored.
    if (!holding_) return;
    holding_ = false;
    std::lock_guard lock(channel_->mutex);
    // The image is stored only while the channel is still open.
    if (!channel_->closed) channel_->value = std::move(image);
    channel_->closed = true;
    channel_->cv.notify_all();
  }

 private:
  void close() {
    if (!holding_) return;
    holding_ = false;
    std::lock_guard lock(channel_->mutex);
    channel_->closed = true;
    channel_->cv.notify_all();
  }

  std::shared_ptr<FrameChannel> channel_;
  bool holding_ = true;
};

// The frame's rows without padding, in a buffer of their own (the frame's
// own picture when it hands one over). A frame whose bytes fall short gives
// what there is, which the waiting side refuses.
RgbaImage copy_rows(const platform::Frame& f) {
  const std::size_t row = static_cast<std::size_t>(f.width) * 4;
  // The frame's own picture is moved out and reused when its pixels are exactly the frame's data
  // with no row padding. This avoids a copy.
  if (f.image && f.image->width == f.width && f.image->height == f.height && f.image->pixels.data() == f.data &&
      f.stride == row) {
    return std::move(*f.image);
  }
  RgbaImage img;
  img.width = f.width;
  img.height = f.height;
  // Without data, the result has its size set but no pixels, which grab_wgc refuses as a size
  // mismatch.
  if (f.data == nullptr) return img;
  if (f.stride == row) {
    // Unpadded rows are copied in one go, limited to f.size.
    const std::size_t n = std::min(f.size, row * f.height);
    img.pixels.assign(f.data, f.data + n);
    return img;
  }
  img.pixels.reserve(row * f.height);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const std::size_t offset = y * f.stride;
    // Copying stops at a stride shorter than a row, or at the first row that would read past
    // f.size. The rows copied so far are kept.
    if (f.stride < row || offset + row > f.size) break;
    img.pixels.insert(img.pixels.end(), f.data + offset, f.data + offset + row);
  }
  return img;
}

}  // namespace

bool is_mostly_black(const RgbaImage& image) {
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  if (w == 0 || h == 0) return true;
  // A buffer shorter than width x height x 4 counts as black, so callers treat it as a failed
  // picture.
  if (image.pixels.size() < static_cast<std::size_t>(w) * h * 4) return true;
  // The step keeps the grid to about 64 samples on the longer side. For example, 1920 x 1080 gives
  // a step of 30, so 64 x 36 samples.
  const std::uint32_t step = std::max<std::uint32_t>(1, std::max(w, h) / 64);
  std::uint64_t samples = 0;
  std::uint64_t black = 0;
  for (std::uint32_t y = 0; y < h; y += step) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; x += step) {
      const std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
      ++samples;
      // Alpha is not looked at.
      if (px[0] < 6 && px[1] < 6 && px[2] < 6) ++black;
    }
  }
  // samples is at least 1 here, because both sides are non-zero.
  return static_cast<float>(black) / static_cast<float>(samples) > 0.97f;
}

Result<RgbaImage> grab_wgc(const GrabPlatform& p, platform::WindowId window,
                           platform::CaptureBorder border) {
  auto channel = std::make_shared<FrameChannel>();
  // The sender goes into the handler's capture, so the handler holds the only reference to it.
  auto sender = std::make_shared<FrameSender>(channel);
  auto session = p.grabber.start_session(
      window, border, [sender = std::move(sender)](const platform::Frame& frame) {
        if (sender->holding()) sender->send(copy_rows(frame));
        return false;  // one frame is enough
      });
  if (!session.ok()) return session.error();

  std::optional<RgbaImage> value;
  {
    std::unique_lock lock(channel->mutex);
    // On timeout, closed may still be false and value empty, which leads to "No frame arrived".
    channel->cv.wait_for(lock, p.first_frame_timeout, [&] { return channel->closed; });
    value = std::move(channel->value);
    channel->value.reset();
  }
  (*session)->stop_and_join();

  if (!value) return make_error("No frame arrived");
  // A frame cut short by copy_rows is refused here.
  if (value->pixels.size() < static_cast<std::size_t>(value->width) * value->height * 4) {
    return make_error("Frame size mismatch");
  }
  return std::move(*value);
}

Result<GrabbedImage> grab_printwindow(const GrabPlatform& p, platform::WindowId window) {
  const auto rect = p.windows.window_rect(window);
  // The print is attempted only when the window has a positive size.
  if (!rect || rect->right - rect->left <= 0 || rect->bottom - rect->top <= 0) {
    return make_error("The window has no size.");
  }
  auto print = p.grabber.print_window(window);
  if (!print.ok()) return print.error();
  if (!print->ok) return make_error("Windows couldn't read that window.");
  if (is_mostly_black(print->image)) {
    return make_error("The window came back blank. Make sure it isn't minimised and try again.");
  }
  // The rectangle is read again after the print, so the result carries the window's bounds as of
  // the print.
  const auto again = p.windows.window_rect(window);
  if (!again) return make_error("No window rect");
  return GrabbedImage{std::move(print->image), "printwindow", *again};
}

Result<GrabbedImage> grab_window(const GrabPlatform& p, platform::WindowId window) {
  auto image = grab_wgc(p, window, platform::CaptureBorder::none);
  // The default-border attempt runs only when the borderless one failed.
  if (!image.ok()) image = grab_wgc(p, window, platform::CaptureBorder::system_default);
  if (!image.ok()) {
    log_line("Window capture failed: " + image.error_text() + "; trying PrintWindow");
    return grab_printwindow(p, window);
  }
  if (is_mostly_black(*image)) {
    log_line("Window capture came back black; trying PrintWindow");
    return grab_printwindow(p, window);
  }
  // Frame bounds are preferred, with the window rectangle as the fallback.
  auto rect = p.windows.frame_bounds(window);
  if (!rect) rect = p.windows.window_rect(window);
  if (!rect) return make_error("No window bounds");
  return GrabbedImage{std::move(*image), "wgc", *rect};
}

}  // namespace kavelo
