#pragma once
// Names the calling thread for debuggers, crash reports and process viewers.
#include <string_view>

namespace kavelo {

// Best effort: a system that keeps shorter names (Linux: 15 bytes) keeps the
// beginning; a system without thread names ignores it.
void name_this_thread(std::string_view name);

}  // namespace kavelo
