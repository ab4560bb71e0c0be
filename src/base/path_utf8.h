#pragma once
// Paths as UTF-8 text. Inside the program every text is UTF-8; a path is
// turned into text (for JSON, messages, logs) and back only through these,
// because the narrow conversions of std::filesystem follow the system code
// page on Windows, where paths are UTF-16 underneath.
#include <filesystem>
#include <string>
#include <string_view>

namespace kavelo {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kavelo
