#include "app/startup_hooks.h"

#include "common/log.h"

namespace kavelo {

void load_startup_settings(AppState&) {}

Status start_tracker(AppState&) { return {}; }

void load_startup_sources(AppState&) {}

Status start_service_client(AppState&) { return {}; }

Result<std::shared_ptr<Link>> start_program_link(AppState&) { return std::shared_ptr<Link>(); }

void delete_discovery_file(AppState&) {}

void background_capture(AppState&) { log_line("capture is not part of this build yet"); }

void save_settings_locked(AppState&) {}

void emit_settings_changed(AppState&, Settings) {}

}  // namespace kavelo
