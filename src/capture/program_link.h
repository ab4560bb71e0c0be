#pragma once
// The program's link: the hub's server with the program's callbacks. Every
// hello is answered with the frame the settings describe, and images a
// connector sends without a waiting capture become sources (announced, and
// the main window raised). hub.json goes into the data folder.
#include <cstdint>
#include <memory>

#include "base/app_state.h"
#include "base/result.h"
#include "hub/link.h"

namespace kavelo {

Result<std::shared_ptr<Link>> start_link(AppState& state, std::uint16_t first_port = LINK_FIRST_PORT,
                                         std::uint16_t last_port = LINK_LAST_PORT);

// Start-up: the link on the state's own port range.
Result<std::shared_ptr<Link>> start_program_link(AppState& state);

}  // namespace kavelo
