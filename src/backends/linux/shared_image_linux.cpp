/*
 * Reads drawables through one MIT-SHM segment kept per connection: read builds a shared XImage for
 * the area, reserve makes sure an attached segment is large enough, and the server fills it in one
 * XShmGetImage before the pixels are converted to RGBA.
 */
#include <sys/ipc.h>
#include <sys/shm.h>

#include "backends/linux/display_linux.h"
#include "backends/linux/pixel_conversion_linux.h"
#include "backends/linux/shared_image_linux.h"

namespace kavelo::linux_backend {

using platform::RgbaImage;

std::optional<RgbaImage> SharedImage::read(Drawable drawable, const Area& area, const XWindowAttributes& attrs) {
  if (!XShmQueryExtension(dpy_)) return std::nullopt;
  XImage* img = XShmCreateImage(dpy_, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, nullptr, &shm_,
                                area.width, area.height);
  if (!img) return std::nullopt;
  std::optional<RgbaImage> out;
  const std::size_t bytes = static_cast<std::size_t>(img->bytes_per_line) * static_cast<std::size_t>(img->height);
  if (reserve(bytes)) {
    img->data = shm_.shmaddr;
    ErrorTrap trap(dpy_);
    if (XShmGetImage(dpy_, drawable, img, area.x, area.y, AllPlanes) && !trap.failed()) out = to_rgba(img, attrs);
  }
  // The segment belongs to this object, so the image's pointer is cleared before XDestroyImage
  // would free it.
  img->data = nullptr;
  XDestroyImage(img);
  return out;
}

void SharedImage::release() {
  if (!attached_) return;
  XShmDetach(dpy_, &shm_);
  // XSync waits until the server has detached before the local mapping goes.
  XSync(dpy_, False);
  shmdt(shm_.shmaddr);
  attached_ = false;
  size_ = 0;
}

bool SharedImage::reserve(std::size_t bytes) {
  // A segment only grows: a smaller read reuses the one already attached.
  if (attached_ && size_ >= bytes) return true;
  release();
  shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm_.shmid < 0) return false;
  void* mem = shmat(shm_.shmid, nullptr, 0);
  shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes once both sides detach
  if (mem == reinterpret_cast<void*>(-1)) return false;
  shm_.shmaddr = static_cast<char*>(mem);
  shm_.readOnly = False;
  ErrorTrap trap(dpy_);
  if (!XShmAttach(dpy_, &shm_) || trap.failed()) {
    shmdt(mem);
    return false;
  }
  attached_ = true;
  size_ = bytes;
  return true;
}

}  // namespace kavelo::linux_backend
