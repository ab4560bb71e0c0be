#pragma once
// The entry points that start-up, the set-up hook, the tray and the shortcut
// call in other parts of the program. Each lives here as one small function so
// that a part is wired in where it is called, in one place.
#include <memory>

#include "base/app_state.h"
#include "base/result.h"

namespace kavelo {

// Start-up, in order: the settings (defaults when unreadable, clamped), the
// tracker thread (an error is fatal: "spawn tracker"), the sources (pruned),
// the service client and its stored sign-in (an error is fatal: "http client").
void load_startup_settings(AppState& state);
Status start_tracker(AppState& state);
void load_startup_sources(AppState& state);
Status start_service_client(AppState& state);

// The local link; an error is fatal. A null link means the link is not part
// of the program.
Result<std::shared_ptr<Link>> start_program_link(AppState& state);
// Deletes hub.json when the link runs; errors ignored.
void delete_discovery_file(AppState& state);

// One capture from the tray or the shortcut; runs on the runtime, outcome
// through the capture events.
void background_capture(AppState& state);

// Writes settings.json from state.settings; the caller holds settings_mutex.
// Write errors are ignored (memory stays authoritative).
void save_settings_locked(AppState& state);

// settings-changed with the whole settings; errors ignored.
void emit_settings_changed(AppState& state, Settings settings);

}  // namespace kavelo
