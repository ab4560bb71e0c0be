#pragma once
// The id the system knows this process by, for the files peers read.
#include <cstdint>

namespace kavelo {

std::uint32_t own_process_id();

}  // namespace kavelo
