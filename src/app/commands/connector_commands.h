#pragma once
// The connector commands of the settings page: every host's status,
// installing and removing a connector, over the user's own folders.
#include <string>

#include "app/app_state.h"
#include "base/reply.h"

namespace kavelo {

// Sync, on the user-interface thread.
Reply connectors_status(AppState& state);
Reply connector_install(AppState& state, const std::string& name);
Reply connector_remove(AppState& state, const std::string& name);

}  // namespace kavelo
