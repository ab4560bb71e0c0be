#pragma once
// The connector installer: which versions of the supported modelling
// programs exist here, copying the connector plug-ins into them and removing
// them again. Stateless: every call looks at the disk afresh, and a connector
// counts as installed exactly while its marker file exists.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "connectors/install_places.h"

namespace kavelo::connectors {

// Install hint of an app key; empty for a key without one.
std::string_view connector_note(std::string_view key);

// The status of every host as the page shows it (a JSON array).
std::string connectors_status_json(const HostRoots& roots);

// Installs the connector of `name` into every place found; answers their
// labels. `resources` is the resource folder or the resolver's error.
Result<std::vector<std::string>> install_connector(const HostRoots& roots,
                                                   const Result<std::filesystem::path>& resources,
                                                   std::string_view name);

// Removes the connector of `name` from every place found.
Status remove_connector(const HostRoots& roots, std::string_view name);

}  // namespace kavelo::connectors
