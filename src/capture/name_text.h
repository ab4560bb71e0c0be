#pragma once
// Text helpers for window and process names: file-name parts of paths and the
// Unicode case mapping the target labels need.
#include <string>
#include <string_view>

namespace kavelo {

// The part of a path after its last '\' or '/' (the whole text without one).
std::string_view path_file_name(std::string_view path);

// Lower-cases UTF-8 text character by character (simple Unicode case
// mapping); invalid bytes are kept as they are.
std::string lower_text(std::string_view text);

// The first character upper-cased, the rest unchanged.
std::string upper_first(std::string_view text);

}  // namespace kavelo
