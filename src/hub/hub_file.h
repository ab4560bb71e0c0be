#pragma once
// hub.json, the discovery file the connectors read: the program's process id,
// the link's port and token and the program's version.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace kavelo {

struct AppState;
struct Link;

// Two-space indent, keys pid, port, token, version, no newline at the end.
std::string hub_file_text(const Link& link);

// Written to a new owner-only file and renamed over the old one, so the token
// is never readable by others, not even for a moment.
Status write_hub_file(const std::filesystem::path& path, const Link& link);

// hub.json in the program's data folder (empty when there is none).
std::filesystem::path hub_file_path(const AppState& state);

// Deletes hub.json when the link runs (the tray's quit item).
void delete_hub_file(const AppState& state);

}  // namespace kavelo
