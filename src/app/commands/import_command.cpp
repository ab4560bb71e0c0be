/*
 * Turns image files picked in the open-file dialog into sources. It reads the current aspect under
 * settings_mutex, imports at most IMPORT_LIMIT of the picks into the captures folder, and adds the
 * new sources to the list.
 */
#include "app/commands/import_command.h"

#include <algorithm>
#include <mutex>

#include "app/state_files.h"
#include "base/source_json.h"
#include "capture/import.h"
#include "sources/data_dir.h"
#include "sources/source_store.h"

namespace kavelo {

Reply import_files(AppState& state) {
  auto picked = pick_image_files(state.platform.dialogs);
  if (!picked) return picked.error();
  std::string aspect;
  {
    std::lock_guard lock(state.settings_mutex);
    aspect = state.settings.aspect;
  }
  const std::filesystem::path dir = captures_dir(state.platform.folders);
  std::vector<Source> fresh;
  const std::size_t tried = std::min(picked->size(), IMPORT_LIMIT);
  // A file that fails to import is skipped and the rest still go in, so the reply can be shorter
  // than the number of picks.
  for (std::size_t i = 0; i < tried; ++i)
    if (auto source = import_file((*picked)[i], aspect, dir)) fresh.push_back(std::move(*source));
  // The reply is built before add_sources takes ownership of the vector.
  std::string reply = sources_json(fresh);
  add_sources(state, std::move(fresh));
  return reply;
}

}  // namespace kavelo
