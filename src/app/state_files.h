#pragma once
// The state's two files: settings.json and sources.json read into the state
// at start-up, and the state's changes handed to its writers and announced.
#include <vector>

#include "app/app_state.h"
#include "base/settings.h"
#include "base/source.h"
#include "sources/source_store.h"

namespace kavelo {

// Start-up: state.settings from load_settings.
void load_startup_settings(AppState& state);
// Start-up: state.sources from load_sources.
void load_startup_sources(AppState& state);

// Saves settings.json from state.settings, off this thread; the caller holds
// settings_mutex. Write errors are logged (memory stays authoritative).
void save_settings_locked(AppState& state);
// The same for sources.json from state.sources; the caller holds sources_mutex.
void queue_sources_save(AppState& state);

// settings-changed with the whole settings; errors ignored.
void emit_settings_changed(AppState& state, Settings settings);

// The state's source list as the source store takes it.
SourceList source_list(AppState& state);
// add_sources on the state's list.
void add_sources(AppState& state, std::vector<Source> fresh);

}  // namespace kavelo
