#pragma once
// The page's files, compiled into the program: each file's content as one
// Brotli stream, and per page the script hashes its policy admits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kavelo {

struct EmbeddedFile {
  std::string_view path;  // URL path: "/index.html"
  std::span<const std::uint8_t> brotli;
};

struct CspHash {
  std::string_view path;        // the page: "/index.html"
  std::string_view expression;  // "'sha256-<base64>'"
};

struct EmbeddedFiles {
  std::span<const EmbeddedFile> files;
  std::span<const CspHash> csp_hashes;
  std::span<const std::uint8_t> icon_png;  // the window and tray icon
};

// The program's own table, generated at build time (not part of the core
// library: the executable links it).
EmbeddedFiles embedded_files();

}  // namespace kavelo
