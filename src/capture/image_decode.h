#pragma once
// Decoding PNG, JPEG and WebP pictures that come from outside (connector
// uploads, files the user picks, stored window images).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "capture/image.h"

namespace kavelo {

enum class ImageFormat { Png, Jpeg, Webp };

// Pictures whose header declares more pixels than this are refused before
// any pixel memory is allocated.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 100'000'000;
// Files larger than this are not read at all.
inline constexpr std::uintmax_t MAX_IMAGE_FILE_BYTES = 256u << 20;

// The format by the content's magic bytes; none for anything else.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);

// The format by the file name's extension, any letter case: jpg and jpeg,
// png, webp.
std::optional<ImageFormat> image_format_from_extension(const std::filesystem::path& path);

// Decodes by content into 8-bit RGBA.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// Decodes as `format` into 8-bit RGBA; content of another format is an error.
Result<Image> decode_image_as(std::span<const std::uint8_t> bytes, ImageFormat format);

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Opens and decodes a file whose format follows its extension.
Result<Image> read_image_file(const std::filesystem::path& path);

}  // namespace kavelo
