#include "capture/image_decode.h"
#include "base/path_utf8.h"
#include "base/c_file.h"
#include "base/os_error_text.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kavelo {
namespace {

Status check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return make_error("The image has no pixels.");
  if (width * height > MAX_IMAGE_PIXELS)
    return make_error(fmt::format("The image is too large ({} x {} pixels).", width, height));
  return {};
}

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return make_error(fmt::format("The PNG image could not be read: {}", png.message));
  if (auto ok = check_size(png.width, png.height); !ok) {
    png_image_free(&png);
    return ok.error();
  }
  png.format = PNG_FORMAT_RGBA;
  Image image = make_image(png.width, png.height, 4);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return make_error(fmt::format("The PNG image could not be decoded: {}", why));
  }
  return image;
}

// libjpeg's warning for data that stops before the end-of-image marker.
constexpr std::string_view JPEG_ENDS_EARLY_TEXT = "Premature end of JPEG file";

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
  if (!tj) return make_error("The JPEG decoder could not start.");
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // The header read fails on a mere warning too (stray bytes before one of the
  // header's markers); the size it read then stands, and the decoding below
  // tells a harmless warning from a file that ends early.
  if (tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h,
                          &subsamp, &colorspace) != 0 &&
      (tjGetErrorCode(tj.get()) != TJERR_WARNING || w < 1 || h < 1))
    return make_error(fmt::format("The JPEG image could not be read: {}", tjGetErrorStr2(tj.get())));
  if (auto ok = check_size(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0))); !ok)
    return ok.error();
  Image image = make_image(std::uint32_t(w), std::uint32_t(h), 4);
  const auto decompress = [&](int flags) {
    return tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), image.pixels.data(), w,
                         0, h, TJPF_RGBA, flags) == 0;
  };
  const auto refused = [&] {
    return make_error(fmt::format("The JPEG image could not be decoded: {}", tjGetErrorStr2(tj.get())));
  };
  // A hostile progressive file can hold thousands of scans: refuse those.
  // A file that ends early (half written, a cut upload) is refused: the
  // decoder only warns and fills the missing rows with grey. The first pass
  // stops at the first warning to tell that one apart; a file with another
  // warning (stray bytes between markers are common in files that show fine
  // elsewhere) is decoded again to the end.
  if (decompress(TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING)) return image;
  if (tjGetErrorCode(tj.get()) == TJERR_FATAL) return refused();
  if (std::string_view(tjGetErrorStr2(tj.get())) == JPEG_ENDS_EARLY_TEXT) return refused();
  if (!decompress(TJFLAG_LIMITSCANS) && tjGetErrorCode(tj.get()) == TJERR_FATAL) return refused();
  return image;
}

Result<Image> decode_webp(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return make_error("The WebP image could not be read.");
  if (auto ok = check_size(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0))); !ok)
    return ok.error();
  Image image = make_image(std::uint32_t(w), std::uint32_t(h), 4);
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                          int(image.stride())))
    return make_error("The WebP image could not be decoded.");
  return image;
}

const char* format_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Webp: return "WebP";
  }
  return "image";
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (b.size() >= 8 && std::equal(std::begin(kPng), std::end(kPng), b.begin())) return ImageFormat::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::Webp;
  return std::nullopt;
}

std::optional<ImageFormat> image_format_from_extension(const std::filesystem::path& path) {
  std::string ext = path_to_utf8(path.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (ext == ".jpg" || ext == ".jpeg") return ImageFormat::Jpeg;
  if (ext == ".png") return ImageFormat::Png;
  if (ext == ".webp") return ImageFormat::Webp;
  return std::nullopt;
}

Result<Image> decode_image_as(std::span<const std::uint8_t> bytes, ImageFormat format) {
  if (sniff_image_format(bytes) != format)
    return make_error(fmt::format("The file is not a {} image.", format_name(format)));
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes);
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::Webp: return decode_webp(bytes);
  }
  return make_error("Unsupported image format.");
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  const auto format = sniff_image_format(bytes);
  if (!format) return make_error("The data is not a PNG, JPEG or WebP image.");
  return decode_image_as(bytes, *format);
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  clear_os_error();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_c_file(path, "rb"), std::fclose);
  if (!f) {
    const std::string reason = last_os_error_text();
    return make_error(fmt::format("Couldn't open {}: {}", path_to_utf8(path), reason));
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    if (bytes.size() + n > MAX_IMAGE_FILE_BYTES)
      return make_error(fmt::format("{} is too large to open.", path_to_utf8(path)));
    bytes.insert(bytes.end(), buf, buf + n);
  }
  if (std::ferror(f.get())) {
    const std::string reason = last_os_error_text();
    return make_error(fmt::format("Couldn't read {}: {}", path_to_utf8(path), reason));
  }
  return bytes;
}

Result<Image> read_image_file(const std::filesystem::path& path) {
  const auto format = image_format_from_extension(path);
  if (!format) return make_error(fmt::format("{} is not a PNG, JPEG or WebP file.", path_to_utf8(path)));
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes.error();
  return decode_image_as(*bytes, *format);
}

}  // namespace kavelo
