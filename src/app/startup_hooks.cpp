#include "app/startup_hooks.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "api/api_client.h"
#include "base/log.h"
#include "capture/capture_routine.h"
#include "capture/program_link.h"
#include "capture/tracker.h"
#include "hub/hub_file.h"
#include "hub/link.h"
#include "platform/app_handle.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"

namespace kavelo {

void load_startup_settings(AppState& state) {
  Settings settings = load_settings(state.platform.folders);
  std::lock_guard lock(state.settings_mutex);
  state.settings = std::move(settings);
}

Status start_tracker(AppState& state) {
  if (!state.tracker) state.tracker = std::make_shared<TrackerState>();
  if (!state.platform.windows) return {};  // nothing to follow without a window system
  auto thread = start_tracker(state.tracker, state.platform.windows);
  if (!thread.ok()) return thread.error();
  thread->detach();  // samples for the life of the process
  return {};
}

void load_startup_sources(AppState& state) {
  std::vector<Source> list = load_sources(state.platform.folders);
  std::lock_guard lock(state.sources_mutex);
  state.sources = std::move(list);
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

Result<std::shared_ptr<Link>> start_program_link(AppState& state) {
  return start_link(state, state.link_first_port, state.link_last_port);
}

void delete_discovery_file(AppState& state) { delete_hub_file(state); }

void background_capture(AppState& state) { (void)run_capture(state, CaptureMode::capture); }

void save_settings_locked(AppState& state) {
  (void)save_settings(state.platform.folders, state.settings);
}

void emit_settings_changed(AppState& state, Settings settings) {
  if (state.platform.app != nullptr) state.platform.app->emit("settings-changed", settings_json(settings));
}

}  // namespace kavelo
