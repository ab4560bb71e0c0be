#pragma once
// hub.json, the discovery file the connectors read: the program's process id,
// the link's port and token and the program's version.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace kavelo {

struct Link;

namespace platform {
class KnownFolders;
}

// Two-space indent, keys pid, port, token, version, no newline at the end.
std::string hub_file_text(const Link& link);

// Written to a new owner-only file and renamed over the old one, so the token
// is never readable by others, not even for a moment.
Status write_hub_file(const std::filesystem::path& path, const Link& link);

// hub.json in the program's data folder (empty when there is none).
std::filesystem::path hub_file_path(const platform::KnownFolders* folders);

// Deletes hub.json from the data folder (the tray's quit item, while the link
// runs); failures are ignored.
void delete_hub_file(const platform::KnownFolders* folders);

}  // namespace kavelo
