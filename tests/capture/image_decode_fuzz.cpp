// Feeds arbitrary bytes to the picture decoder: it must answer an image or an
// error, never crash, and never hand back a buffer that disagrees with its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "capture/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto img = kavelo::decode_image(std::span<const std::uint8_t>(data, size));
  if (img && (img->pixels.size() != img->byte_size() || img->empty())) std::abort();
  return 0;
}
