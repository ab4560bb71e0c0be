#pragma once
// Resize grips for a window without a frame. X11 gives an undecorated window
// no borders to drag, so thin strips along its edges and corners, laid over
// the content, show the resize pointer and hand a press to
// gtk_window_begin_resize_drag: the window manager then resizes the window as
// it does for its own frames, keeping the size hints (the minimum size);
// where no window manager offers that, GDK resizes the window itself.
#include <gtk/gtk.h>

namespace kavelo::linux_backend {

// Wraps `content` with the grips of `window`; add the returned widget to the
// window in its place. The grips step aside while the window is maximised or
// fullscreen.
GtkWidget* add_resize_grips(GtkWindow* window, GtkWidget* content);

}  // namespace kavelo::linux_backend
