#pragma once
// The program's data folder: the roaming application-data folder joined with
// "Kavelo", created (owner-only) on every call so that a folder deleted while
// the program runs comes back on the next save. Every path of the program's
// files is built from it afresh.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/paths.h"

namespace kavelo {

namespace platform {
class KnownFolders;
}

// The data folder; without a roaming folder, "Kavelo" in the user's private
// fallback folder. Empty when neither is known (or `folders` is null): the
// files' paths are then empty too, so reads fail and writes are refused
// rather than landing in the working folder.
std::filesystem::path data_dir(const platform::KnownFolders* folders);

// `name` in the data folder, or empty when there is no data folder.
std::filesystem::path data_file(const platform::KnownFolders* folders, std::string_view name);

// The folder "captures" in the data folder (created when missing), or empty.
std::filesystem::path captures_dir(const platform::KnownFolders* folders);

// The canonical path of `stored` when it names an existing regular file
// inside the captures folder, after resolving "..", links and relative
// parts; nothing otherwise. Every read or deletion of a file named by a
// source goes through this, so an edited sources.json can't reach files
// elsewhere.
std::optional<std::filesystem::path> captures_file(const platform::KnownFolders* folders,
                                                   const std::filesystem::path& stored);

}  // namespace kavelo
