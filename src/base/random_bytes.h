#pragma once
// Bytes from the operating system's secure random source, for tokens, keys
// and ids. The system's own source needs no crypto library to start, so a
// program that only needs a token at start-up pays nothing more for it.
#include <cstdint>
#include <span>

namespace kavelo {

// Fills `out` whole; false when the system could not.
bool fill_random(std::span<std::uint8_t> out);

}  // namespace kavelo
