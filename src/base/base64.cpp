#include "base/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace kavelo {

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

}  // namespace kavelo
