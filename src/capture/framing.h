#pragma once
// Framing: the aspect ratio, the output size, the cut of a picture to the
// frame and the records and files of new sources.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/source.h"
#include "capture/image.h"
#include "capture/image_resize.h"

namespace kavelo {

// The long edge used by output_size is never above this.
inline constexpr std::uint32_t MAX_LONG_EDGE = 4096;
inline constexpr int SOURCE_JPEG_QUALITY = 92;
inline constexpr int THUMB_JPEG_QUALITY = 80;
inline constexpr std::uint32_t THUMB_WIDTH = 360;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// "w:h" as width / height; 16/9 when unreadable, zero or negative.
float parse_aspect(std::string_view aspect);

// The frame size for an aspect text and a long edge, in 32-bit floats with
// halves rounded away from zero; each side at least 1.
Size output_size(std::string_view aspect, std::uint32_t long_edge);

// What crop_and_scale cuts: the block of the image (at least 1 x 1 inside a
// non-empty image) and the filter it is scaled with.
struct CutPlan {
  Block block;
  ResizeFilter filter = ResizeFilter::Lanczos3;
};
CutPlan plan_cut(std::uint32_t image_width, std::uint32_t image_height, Rect rect,
                 std::string_view aspect, Size out);

// Cuts the RGBA (or RGB) image to the aspect ratio around `rect` (image
// pixels, clamped to the image) and scales the cut to exactly
// output_size(aspect, long_edge). The result is RGB.
Image crop_and_scale(ImageView image, Rect rect, std::string_view aspect, std::uint32_t long_edge);

// A record with only its origin set; the caller adds what it knows.
Source new_source(std::string app, std::string app_label, std::string aspect);

// The bytes of a new source: its JPEG (quality 92) and its thumbnail data
// URL, made at the same time.
struct EncodedSource {
  std::vector<std::uint8_t> jpeg;
  std::string thumb;
};
Result<EncodedSource> encode_source(ImageView image);

// Writes the RGB image as "<id>.jpg" into `captures_dir` (a new id when the
// record has none; an existing file is replaced whole, never truncated) and
// fills path, thumb, width, height and createdAt.
Result<Source> finish_source(const std::filesystem::path& captures_dir, Source record, ImageView image);

// "data:image/jpeg;base64,..." of a 360-pixel-wide area-averaged thumbnail;
// the bare prefix when the thumbnail would be 0 or too many pixels high.
std::string thumbnail_data_url(ImageView image);

}  // namespace kavelo
