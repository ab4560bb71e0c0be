#pragma once
// What the page reads of the whole application: its state at start, and the
// target a capture would use now with the connector that would serve it.
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "base/reply.h"
#include "hub/link.h"

namespace kavelo {

// Whether credentials are held and of which kind ("apikey" or "oauth"),
// from one look at the service client's sign-in.
struct SignInLook {
  bool signed_in = false;
  std::optional<std::string> kind;
};
SignInLook look_at_sign_in(const AppState& state);

// Copies of the live connectors, in the table's order.
std::vector<LiveConnector> collect_live_connectors(Link& link);

// Version, sign-in, settings, sources, target, pinned window and live
// connectors, in that key order.
Reply app_state(AppState& state);

// {"connector":…,"pinned":…,"target":…} with every object's keys in
// ascending order.
Reply current_target(AppState& state);

}  // namespace kavelo
