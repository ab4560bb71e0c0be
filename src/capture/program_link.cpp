#include "capture/program_link.h"

#include <nlohmann/json.hpp>

#include "base/app_state.h"
#include "base/source_json.h"
#include "capture/connector_images.h"
#include "capture/framing.h"
#include "hub/hub_file.h"
#include "hub/link.h"
#include "platform/app_handle.h"
#include "platform/main_window.h"
#include "sources/data_dir.h"
#include "sources/source_store.h"

namespace kavelo {
namespace {

Settings copy_settings(AppState& state) {
  std::lock_guard lock(state.settings_mutex);
  return clone_settings(state.settings);
}

nlohmann::json frame_description(AppState& state) {
  const Settings s = copy_settings(state);
  const Size size = output_size(s.aspect, s.longEdge);
  return nlohmann::json{{"aspect", s.aspect}, {"height", size.height}, {"hideGrid", s.hideGrid}, {"width", size.width}};
}

std::size_t take_connector_capture(AppState& state, std::vector<SavedView> views) {
  const Settings s = copy_settings(state);
  std::vector<Source> fresh = views_to_sources(std::move(views), s, std::nullopt, captures_dir(state.platform.folders));
  // Nothing usable: no empty capture is announced and no window raised.
  if (fresh.empty()) return 0;
  const std::size_t made = fresh.size();
  const std::string payload = capture_result_json(fresh, std::nullopt);
  add_sources(state, std::move(fresh));
  if (state.platform.app) state.platform.app->emit("capture-done", payload);
  reveal_main_window(state);
  return made;
}

}  // namespace

Result<std::shared_ptr<Link>> start_link(AppState& state, std::uint16_t first_port, std::uint16_t last_port) {
  LinkConfig config;
  config.first_port = first_port;
  config.last_port = last_port;
  AppState* app = &state;  // the state outlives the link's every use
  config.frame_spec = [app] { return frame_description(*app); };
  config.on_connector_capture = [app](std::vector<SavedView> views) {
    return take_connector_capture(*app, std::move(views));
  };
  config.hub_file = hub_file_path(state);
  return start_link(std::move(config));
}

Result<std::shared_ptr<Link>> start_program_link(AppState& state) {
  return start_link(state, state.link_first_port, state.link_last_port);
}

}  // namespace kavelo
