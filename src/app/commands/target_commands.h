#pragma once
// The capture target as the page sees and chooses it: the windows it may pin,
// the pinned window, and what a capture would use now.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app_state.h"
#include "base/reply.h"
#include "capture/tracker.h"

namespace kavelo {

// A window offered by `targets` is at least this large (window rectangle).
inline constexpr std::int32_t MIN_TARGET_WIDTH = 320;
inline constexpr std::int32_t MIN_TARGET_HEIGHT = 240;

// True when `text` holds something other than Unicode white space (read as
// UTF-8; bytes that are not valid UTF-8 count as something).
bool has_visible_text(std::string_view text);

// The top-level windows the user could pin, modelling programs first, each
// group in the window system's order.
Reply targets(AppState& state);

// Pins `hwnd` (not checked to exist) or, with none, returns to the automatic
// choice. Answers null.
Reply pin_target(AppState& state, std::optional<std::int64_t> hwnd);

std::optional<WindowId> is_pinned(TrackerState& tracker);
void set_pinned_target(TrackerState& tracker, std::optional<WindowId> hwnd);

}  // namespace kavelo
