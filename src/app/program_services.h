#pragma once
// The program's services over the one state, started once at start-up: the
// link (answering every hello with the frame the settings describe, turning
// images a connector sends without a waiting capture into sources, hub.json
// in the data folder), the foreground tracker and the service client.
#include <cstdint>
#include <memory>

#include "app/app_state.h"
#include "base/result.h"
#include "hub/link.h"

namespace kavelo {

// The link on the given ports; its requests run on the state's runtime.
Result<std::shared_ptr<Link>> start_link(AppState& state, std::uint16_t first_port = LINK_FIRST_PORT,
                                         std::uint16_t last_port = LINK_LAST_PORT);

// Start-up: the link on the state's own port range.
Result<std::shared_ptr<Link>> start_program_link(AppState& state);

// Start-up: the program's tracker state and its thread, which runs for the
// life of the process. Without a window system there is nothing to follow
// and nothing starts. Fails when the thread can't be made.
Status start_tracker(AppState& state);

// Start-up: state.api from start_api_client, built on a thread of its own.
// Fails with "http client".
Status start_service_client(AppState& state);

}  // namespace kavelo
