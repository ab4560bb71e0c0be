#pragma once
// Where each supported modelling program keeps its plug-ins, version by
// version. Only reads folders and tests paths; creates nothing.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavelo::platform {
class KnownFolders;
}

namespace kavelo::connectors {

// The app keys the installer serves, in the order the page lists them.
inline constexpr std::array<std::string_view, 5> CONNECTOR_HOSTS = {"rhino", "sketchup", "revit",
                                                                    "3dsmax", "blender"};

// One place the connector can be installed into for one found version.
struct InstallPlace {
  std::string label;           // display name, e.g. "Blender 4.2"
  std::filesystem::path dir;   // plug-in folder the install writes into
  std::filesystem::path file;  // marker: installed while this path exists
};

// A folder holding one sub-folder per Blender version, and the packaging its
// versions are labelled with ("Flatpak"), so two installs of the same version
// can be told apart.
struct BlenderRoot {
  std::filesystem::path folder;
  std::string packaging;
};

// The roots the host rules search under. An absent root means that no
// version of the programs found under it can exist on this computer, never
// a path relative to the working folder.
struct HostRoots {
  std::optional<std::filesystem::path> program_files;  // Rhino, Revit
  std::optional<std::filesystem::path> roaming;        // Rhino, Revit, SketchUp
  std::optional<std::filesystem::path> local;          // 3ds Max
  // The folder holding one sub-folder per Blender version.
  std::optional<std::filesystem::path> blender_user;
  // Blender installed as a Flatpak keeps its versions inside the package's
  // own configuration folder; searched after `blender_user`. (The Snap runs
  // with classic confinement, in the real home: its versions are under
  // `blender_user`.)
  std::vector<BlenderRoot> blender_packaged;
};

// The roots on this platform (host_roots_posix.cpp, host_roots_win.cpp).
// Windows: every program under its usual folders. Elsewhere only Blender
// runs, with its user folder under the configuration folder
// ("$XDG_CONFIG_HOME/blender", else "~/.config/blender"), and as a Flatpak
// ("~/.var/app/org.blender.Blender/config/blender").
HostRoots host_roots(const platform::KnownFolders* folders);

// The value of %ProgramFiles%, or "C:\Program Files" when it is not set.
std::filesystem::path program_files_dir();

// Display name of an app key; "App" for any other text.
std::string host_label(std::string_view key);

// Directories directly inside `folder` as (name, path), sorted by name so the
// versions come out in the same order on every file system. Unreadable
// entries and non-directories (after following links) are left out; names
// that are not valid UTF-8 get U+FFFD in their place.
std::vector<std::pair<std::string, std::filesystem::path>> list_subfolders(
    const std::filesystem::path& folder);

// The places of one app key, in rule order; empty for a key the installer
// does not serve.
std::vector<InstallPlace> install_places(const HostRoots& roots, std::string_view key);

// True when the path's metadata can be read (file or folder, links followed).
bool path_exists(const std::filesystem::path& p);

}  // namespace kavelo::connectors
