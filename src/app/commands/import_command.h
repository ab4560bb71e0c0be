#pragma once
// The import_files command: image files picked in the open-file dialog
// become sources.
#include "app/app_state.h"
#include "base/reply.h"

namespace kavelo {

// Asynchronous: the new sources as a JSON array (empty when the user cancels);
// sources-changed announces the whole list either way.
Reply import_files(AppState& state);

}  // namespace kavelo
