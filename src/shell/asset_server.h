#pragma once
// What the shell serves under its two schemes: the embedded page files under
// kavelo://app/ with the content security policy, and capture files under
// asset://localhost/<percent-encoded absolute path>, only from inside the
// captures folder.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/embedded_files.h"

namespace kavelo {

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::string csp;  // empty: no policy header
};

// The configured policy, directives in order, "; " between them.
std::string configured_csp();

// The policy of one page: the configured one, and for a page with hashes a
// script-src holding 'self' and its hash expressions.
std::string page_csp(const EmbeddedFiles& files, std::string_view path);

// A request for `path` (URL path, no query) under the page scheme.
AssetResponse serve_page_file(const EmbeddedFiles& files, std::string_view path);

// A request under the asset scheme: `encoded` is everything after
// "asset://localhost/". Files outside `captures_dir` (after resolving "..",
// links and relative parts) are refused with 403.
AssetResponse serve_capture_file(const std::filesystem::path& captures_dir, std::string_view encoded);

Result<std::string> brotli_decompress(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> brotli_compress(std::string_view data);

// Percent-decoding; fails on a malformed escape or a decoded NUL.
Result<std::string> percent_decode(std::string_view text);

std::string mime_type_for(std::string_view path);

}  // namespace kavelo
