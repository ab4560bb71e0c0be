#include "connectors/install_places.h"
#include "platform/known_folders.h"

namespace kavelo::connectors {

namespace fs = std::filesystem;

HostRoots host_roots(const platform::KnownFolders* folders) {
  HostRoots roots;
  std::optional<fs::path> roaming = folders ? folders->roaming_app_data() : std::nullopt;
  if (roaming && roaming->empty()) roaming.reset();
  roots.program_files = program_files_dir();
  roots.roaming = roaming;
  roots.local = folders ? folders->local_app_data() : std::nullopt;
  if (roots.local && roots.local->empty()) roots.local.reset();
  if (roaming) roots.blender_user = *roaming / "Blender Foundation" / "Blender";
  return roots;
}

}  // namespace kavelo::connectors
