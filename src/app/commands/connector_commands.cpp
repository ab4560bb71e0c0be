/*
 * Answers the settings page's connector commands by building the host roots from the app's known
 * folders on each call and passing them to the connectors installer. Install answers the labels it
 * returns as a JSON array, and remove answers the text null; either answers the installer's error
 * when it fails.
 */
#include "app/commands/connector_commands.h"

#include <nlohmann/json.hpp>

#include "connectors/installer.h"
#include "connectors/resource_dir.h"

namespace kavelo {

namespace {

connectors::HostRoots state_roots(const AppState& state) { return connectors::host_roots(state.platform.folders); }

}  // namespace

Reply connectors_status(AppState& state) { return connectors::connectors_status_json(state_roots(state)); }

Reply connector_install(AppState& state, const std::string& name) {
  auto labels = connectors::install_connector(state_roots(state), connectors::resource_dir(), name);
  if (!labels) return labels.error();
  // Invalid UTF-8 in a label is replaced instead of throwing, with the same dump arguments as
  // ordered_json_text.
  return nlohmann::json(*labels).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply connector_remove(AppState& state, const std::string& name) {
  if (Status s = connectors::remove_connector(state_roots(state), name); !s) return s.error();
  return std::string("null");
}

}  // namespace kavelo
