#pragma once
// Hand-set frames: the user redraws a capture's frame over its window image;
// the capture is cut again and the frame is remembered for that program.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "base/reply.h"
#include "base/result.h"
#include "capture/image.h"

namespace kavelo {

// Only a window image wider than this is scaled down for the preview.
inline constexpr std::uint32_t WINDOW_PREVIEW_MAX = 1800;
inline constexpr int WINDOW_PREVIEW_QUALITY = 75;
// A drawn frame must be at least this many window-image pixels each way.
inline constexpr std::int32_t MIN_FRAME_PIXELS = 64;

inline constexpr std::string_view CAPTURE_NOT_FOUND_TEXT = "Capture not found";
inline constexpr std::string_view NOT_ADJUSTABLE_TEXT =
    "This capture can't be adjusted (it came from a connector or an upload).";
inline constexpr std::string_view NO_WINDOW_IMAGE_TEXT = "This capture has no window image to adjust.";
inline constexpr std::string_view FRAME_TOO_SMALL_TEXT = "Draw a bigger frame.";

using FractionRect = std::array<float, 4>;  // x, y, w, h relative to the image

// What window_image answers, in this key order.
struct WindowImageView {
  std::string dataUrl;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<FractionRect> detected;
  std::optional<FractionRect> client;
  std::string aspect;
};
std::string window_image_view_json(const WindowImageView& view);

// A rectangle of pixel edges as fractions of a width x height image.
FractionRect fraction_rect(const Rect& r, std::uint32_t width, std::uint32_t height);

// Opens a source's window image; it must be a file inside the captures folder.
Result<Image> open_window_image(const platform::KnownFolders* folders, const std::string& stored);

// The replacing source and the frame to remember, or the error text.
Result<std::pair<Source, Insets>> learn_frame(const platform::KnownFolders* folders, Source source,
                                              const FractionRect& rect, const Settings& settings);

// Commands (user-interface thread).
Reply window_image(AppState& state, const std::string& id);
Reply adjust_frame(AppState& state, const std::string& id, std::array<float, 4> rect);
Reply forget_frame(AppState& state, const std::string& app_key);

}  // namespace kavelo
