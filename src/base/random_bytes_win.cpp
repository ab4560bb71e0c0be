#include "base/random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace kavelo {

bool fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace kavelo
