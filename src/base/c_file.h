#pragma once
// fopen for a std::filesystem::path: the wide call on Windows, so names
// outside the system code page open too.
#include <cstdio>
#include <filesystem>

namespace kavelo {

// The opened file, or null with errno set, as std::fopen.
std::FILE* open_c_file(const std::filesystem::path& path, const char* mode);

}  // namespace kavelo
