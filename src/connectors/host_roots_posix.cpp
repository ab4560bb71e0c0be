#include "connectors/install_places.h"
#include "platform/known_folders.h"

namespace kavelo::connectors {

namespace fs = std::filesystem;

HostRoots host_roots(const platform::KnownFolders* folders) {
  // Rhino, Revit, 3ds Max and SketchUp run only on Windows.
  HostRoots roots;
  std::optional<fs::path> roaming = folders ? folders->roaming_app_data() : std::nullopt;
  if (roaming && !roaming->empty()) roots.blender_user = *roaming / "blender";
  std::optional<fs::path> home = folders ? folders->home() : std::nullopt;
  if (home && home->is_absolute()) {
    roots.blender_packaged.push_back({*home / ".var" / "app" / "org.blender.Blender" / "config" / "blender", "Flatpak"});
  }
  return roots;
}

}  // namespace kavelo::connectors
