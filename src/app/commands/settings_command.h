#pragma once
// The page's one way to change the user settings: a patch of settings keys.
#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "base/reply.h"

namespace kavelo {

// Merges the keys of `patch` (when it is an object) into the settings, keeps
// the aspect valid, remembers and restores the aspect per project, saves,
// re-registers the shortcut and shows or hides the capture bar when those
// changed, announces the settings and answers them.
Reply set_settings(AppState& state, const nlohmann::json& patch);

// The record `patch` makes of `old`, before anything is saved or registered:
// the reader's error text when a patched value does not fit its field.
Result<Settings> merge_settings_patch(const Settings& old, const nlohmann::json& patch);

}  // namespace kavelo
