#pragma once
// fopen for a std::filesystem::path: the wide call on Windows, so names
// outside the system code page open too.
#include <cstdio>
#include <filesystem>
#include <string>

namespace kavelo {

inline std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace kavelo
