#pragma once
// Image files the user picks become sources with their own proportions.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/source.h"

namespace kavelo {

namespace platform {
class Dialogs;
}

// At most this many of the picked files are tried.
inline constexpr std::size_t IMPORT_LIMIT = 5;
// A longer side above this is shrunk to it.
inline constexpr std::uint32_t IMPORT_MAX_SIDE = 3072;

// The file name without its last extension ("a.b.png" gives "a.b", ".hidden"
// stays whole); none without a file name.
std::optional<std::string> document_name(const std::filesystem::path& path);

// One picked file as a source, written into `captures_dir`; none when it
// can't be opened, decoded (its content must match its extension) or saved.
std::optional<Source> import_file(const std::filesystem::path& path, const std::string& aspect,
                                  const std::filesystem::path& captures_dir);

// The open-file dialog (several files, the "Images" filter); empty when the
// user cancels. Blocks: run it off the user-interface thread.
Result<std::vector<std::filesystem::path>> pick_image_files(platform::Dialogs* dialogs);

}  // namespace kavelo
