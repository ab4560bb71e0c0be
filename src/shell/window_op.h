#pragma once
// The operations a window shell performs on one of its windows, whether the
// program asks for them or a page does through the bridge.
#include <optional>
#include <string_view>

namespace kavelo {

enum class WindowOp {
  Show,
  Hide,
  Unminimize,
  Focus,
  Minimize,
  ToggleMaximize,
  StartDragging,  // moves the window with the mouse from the page's last press
  Close,          // asks: the window's close handler may keep it open
};

// The operation a page names in a window message ("setFocus",
// "startDragging", ...); none for a name that is no page operation.
std::optional<WindowOp> page_window_op(std::string_view name);

}  // namespace kavelo
