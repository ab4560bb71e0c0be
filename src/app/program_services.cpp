#include "app/program_services.h"

#include <nlohmann/json.hpp>

#include <system_error>
#include <thread>

#include "api/api_client.h"
#include "app/runtime.h"
#include "app/state_files.h"
#include "base/source_json.h"
#include "capture/connector_images.h"
#include "capture/framing.h"
#include "capture/tracker.h"
#include "hub/hub_file.h"
#include "platform/app_handle.h"
#include "app/main_window.h"
#include "platform/screen_grabber.h"
#include "sources/data_dir.h"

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
  config.hub_file = hub_file_path(state.platform.folders);
  if (!state.runtime) return make_error("The link has no runtime to run its requests on.");
  Runtime* runtime = state.runtime;  // outlives the link
  config.run_blocking = [runtime](std::function<void()> task) { runtime->spawn_blocking(std::move(task)); };
  return start_link(std::move(config));
}

Result<std::shared_ptr<Link>> start_program_link(AppState& state) {
  return start_link(state, state.link_first_port, state.link_last_port);
}

Status start_tracker(AppState& state) {
  if (!state.tracker) state.tracker = std::make_shared<TrackerState>();
  if (!state.platform.windows) return {};  // nothing to follow without a window system
  std::function<void(WindowId)> on_likely_target;
  if (auto* grabber = state.platform.grabber) {
    on_likely_target = [grabber](WindowId w) { grabber->expect_capture(w); };
  }
  auto thread = start_tracker(state.tracker, state.platform.windows, std::move(on_likely_target));
  if (!thread.ok()) return thread.error();
  thread->detach();  // samples for the life of the process
  return {};
}

Status start_service_client(AppState& state) {
  // The credential store is read off the thread that becomes the user-interface
  // thread: the keyring client runs main-loop work on its calling thread, and
  // doing that on the future user-interface thread broke window dragging.
  Result<std::shared_ptr<ApiClient>> api = make_error("http client");
  try {
    std::thread([&] { api = api::start_api_client(state.platform.credentials); }).join();
  } catch (const std::system_error&) {
    return make_error("http client");
  }
  if (!api.ok()) return api.error();
  state.api = std::move(api).value();
  return {};
}

}  // namespace kavelo
