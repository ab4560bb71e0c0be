#pragma once
// Whole-file writes that never leave a truncated file behind: the bytes go to
// a new file beside the target, are flushed to disk, and the new file is
// renamed over the old one. A reader sees the old content or the new, never a
// mix, even after a crash or a kill in the middle of a save.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelo {

// Owner read/write only; the default for the program's own files.
inline constexpr std::filesystem::perms PRIVATE_FILE =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Writes `bytes` to `path` atomically with exactly the permissions `mode`
// (not widened or narrowed by the process umask). The folder must exist.
// On failure the old file, if any, is left as it was.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms mode = PRIVATE_FILE);

// Reads a whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace kavelo
