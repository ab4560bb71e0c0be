#pragma once
// Images that connectors send (rendered inside the modelling program at the
// frame size) turned into sources.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/source.h"
#include "hub/link.h"

namespace kavelo {

// One saved view to one source, written into `captures_dir`: decoded by
// content, cut and scaled to the settings' frame, app and label from the
// connector's app id unless `label` is given. None when it can't be decoded
// or saved.
std::optional<Source> view_to_source(const SavedView& view, const Settings& settings,
                                     const std::optional<std::string>& label,
                                     const std::filesystem::path& captures_dir);

// Every view that gives a source, in the views' order; failures are left out
// silently. Touches no shared state.
std::vector<Source> views_to_sources(std::vector<SavedView> views, const Settings& settings,
                                     const std::optional<std::string>& label,
                                     const std::filesystem::path& captures_dir);

}  // namespace kavelo
