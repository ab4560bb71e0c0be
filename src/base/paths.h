#pragma once
// Paths compared as they are written, without asking the file system.
#include <filesystem>

namespace kavelo {

// Whether `path` lies strictly inside `folder`, component by component, both
// taken as they are (no resolution): "/a/captures2/x" is not inside
// "/a/captures".
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace kavelo
