#pragma once
// File operations of the connector installer. Every error carries the
// operating system's text. Replacing a file or folder first builds the new
// copy beside it and then swaps it in, so a copy that fails half-way never
// costs the user the working installation.
#include <filesystem>
#include <functional>

#include "base/result.h"

namespace kavelo::connectors {

// Creates the folder with its parents; an existing folder is success.
Status ensure_dir(const std::filesystem::path& dir);

// Copies the content of `from` into `to` (created with its parents): folders
// first, then files, each by name, so a marker file beside a support folder
// arrives last. The first error stops it. Files in `to` that are not in
// `from` stay.
Status copy_dir(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `from` to a temporary file beside `to`, then renames it over `to`.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Lets `fill` build the new folder in a staging folder beside `to`, then swaps
// it in for `to` (whatever `to` held goes). When `fill` or the swap fails,
// `to` is left as it was and the staging folder is removed.
Status replace_dir(const std::filesystem::path& to,
                   const std::function<Status(const std::filesystem::path& staging)>& fill);

// Installs the entries of `from` into the folder `to`: each folder of `from`
// replaces its namesake with replace_dir, each file with replace_file.
// Other entries of `to` stay.
Status install_entries(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file or a folder with everything in it; a path that is not there
// counts as done.
Status remove_path(const std::filesystem::path& p);

}  // namespace kavelo::connectors
