#include "app/commands/source_commands.h"

#include <mutex>

#include "app/state_files.h"
#include "base/source_json.h"
#include "sources/source_store.h"

namespace kavelo {

Reply remove_source(AppState& state, const std::string& id) {
  const auto* folders = state.platform.folders;
  {
    std::lock_guard lock(state.sources_mutex);
    auto& list = state.sources;
    if (Source* found = find_source(list, id)) {
      auto it = list.begin() + (found - list.data());
      Source removed = std::move(*it);
      list.erase(it);
      delete_source_files(folders, removed);
      queue_sources_save(state);
    }
  }
  std::vector<Source> copy;
  {
    std::lock_guard lock(state.sources_mutex);
    copy = state.sources;
  }
  emit_sources_changed(state.platform.app, copy);
  return sources_reply(std::move(copy));
}

}  // namespace kavelo
