#pragma once
// Removing a capture source from the page.
#include <string>

#include "app/app_state.h"
#include "base/reply.h"

namespace kavelo {

// Removes the first source whose id is exactly `id`, with its files, and
// saves the list; announces and answers the whole list (also when no source
// had that id).
Reply remove_source(AppState& state, const std::string& id);

}  // namespace kavelo
