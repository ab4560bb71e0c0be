/*
 * Loads settings and sources from their files into AppState at start-up and passes later changes
 * to the state's writers and app handle. Each load reads the file before locking and holds the
 * matching mutex only to move the result in, so a slow read does not block other users of the
 * state.
 */
#include "app/state_files.h"

#include <mutex>

#include "sources/settings_file.h"

namespace kavelo {

void load_startup_settings(AppState& state) {
  Settings settings = load_settings(state.platform.folders);
  std::lock_guard lock(state.settings_mutex);
  state.settings = std::move(settings);
}

// Same shape as the settings load: the file is read first, and sources_mutex is held only for the
// move.
void load_startup_sources(AppState& state) {
  std::vector<Source> list = load_sources(state.platform.folders);
  std::lock_guard lock(state.sources_mutex);
  state.sources = std::move(list);
}

void save_settings_locked(AppState& state) {
  queue_settings_save(state.settings_writer, state.platform.folders, state.settings);
}

void queue_sources_save(AppState& state) {
  queue_sources_save(state.sources_writer, state.platform.folders, state.sources);
}

void emit_settings_changed(AppState& state, Settings settings) {
  emit_settings_changed(state.platform.app, settings);
}

SourceList source_list(AppState& state) {
  return SourceList{state.sources_mutex, state.sources, state.sources_writer, state.platform.folders,
                    state.platform.app};
}

void add_sources(AppState& state, std::vector<Source> fresh) { add_sources(source_list(state), std::move(fresh)); }

}  // namespace kavelo
