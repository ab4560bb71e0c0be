#include "capture/image_jpeg.h"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace kavelo {
namespace {

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

constexpr std::uint32_t kJpegMaxSide = 65535;

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(ImageView image, int quality) {
  if (image.empty()) return make_error("The image is empty.");
  if (image.width > kJpegMaxSide || image.height > kJpegMaxSide)
    return make_error("The image is too large for a JPEG file.");
  if (image.channels != 3 && image.channels != 4) return make_error("Unsupported pixel format.");
  TjHandle tj(tjInitCompress());
  if (!tj) return make_error("The JPEG encoder could not start.");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int format = image.channels == 4 ? TJPF_RGBX : TJPF_RGB;
  const int rc = tjCompress2(tj.get(), image.data, int(image.width), 0, int(image.height),
                             format, &out, &size, TJSAMP_420, quality, 0);
  if (rc != 0) {
    std::string why = tjGetErrorStr2(tj.get());
    if (out) tjFree(out);
    return make_error(why);
  }
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  return bytes;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length: feed it in chunks that are whole
  // multiples of three bytes so the output needs no joining fix-ups.
  constexpr std::size_t kChunk = 3 * (1u << 20);
  std::size_t in = 0, out = 0;
  while (in < bytes.size()) {
    const std::size_t n = std::min(kChunk, bytes.size() - in);
    out += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + out),
                                       bytes.data() + in, int(n)));
    in += n;
  }
  text.resize(out);
  return text;
}

Result<std::string> jpeg_data_url(ImageView image, int quality) {
  auto jpeg = encode_jpeg(image, quality);
  if (!jpeg) return jpeg.error();
  std::string url(JPEG_DATA_URL_PREFIX);
  url += base64_encode(*jpeg);
  return url;
}

}  // namespace kavelo
