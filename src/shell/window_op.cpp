#include "shell/window_op.h"

#include <array>
#include <utility>

namespace kavelo {

std::optional<WindowOp> page_window_op(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, WindowOp>, 7> names = {{
      {"show", WindowOp::Show},
      {"hide", WindowOp::Hide},
      {"setFocus", WindowOp::Focus},
      {"minimize", WindowOp::Minimize},
      {"toggleMaximize", WindowOp::ToggleMaximize},
      {"startDragging", WindowOp::StartDragging},
      {"close", WindowOp::Close},
  }};
  for (const auto& [page_name, op] : names) {
    if (page_name == name) return op;
  }
  return std::nullopt;
}

}  // namespace kavelo
