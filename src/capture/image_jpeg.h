#pragma once
// JPEG encoding and the data URLs the page shows.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture/image.h"

namespace kavelo {

inline constexpr std::string_view JPEG_DATA_URL_PREFIX = "data:image/jpeg;base64,";

// Encodes an RGB or RGBA image (alpha dropped) as a baseline JPEG with 4:2:0
// chroma. Fails for an empty image or a side above 65,535 pixels.
Result<std::vector<std::uint8_t>> encode_jpeg(ImageView image, int quality);

// "data:image/jpeg;base64," followed by the base64 of the JPEG of `image`.
Result<std::string> jpeg_data_url(ImageView image, int quality);

}  // namespace kavelo
