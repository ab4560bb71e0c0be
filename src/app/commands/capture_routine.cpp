#include "app/commands/capture_routine.h"

#include <exception>

#include "app/state_files.h"
#include "base/log.h"
#include "base/source_json.h"
#include "capture/tracker.h"
#include "platform/app_handle.h"
#include "app/main_window.h"
#include "sources/source_store.h"

namespace kavelo {
namespace {

// Holds the one-capture flag and clears it when the capture ends, whichever
// way it ends.
class CapturingFlag {
 public:
  static std::optional<CapturingFlag> acquire(std::atomic<bool>& flag) {
    if (flag.exchange(true)) return std::nullopt;
    return CapturingFlag(flag);
  }
  CapturingFlag(CapturingFlag&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  CapturingFlag(const CapturingFlag&) = delete;
  CapturingFlag& operator=(const CapturingFlag&) = delete;
  CapturingFlag& operator=(CapturingFlag&&) = delete;
  ~CapturingFlag() {
    if (flag_) flag_->store(false);
  }

 private:
  explicit CapturingFlag(std::atomic<bool>& flag) : flag_(&flag) {}
  std::atomic<bool>* flag_;
};

void emit(AppState& state, std::string_view event, std::string payload) {
  if (state.platform.app) state.platform.app->emit(event, std::move(payload));
}

std::string json_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Target choice, the link check and the job; the flag is held throughout.
Result<CaptureResult> capture_locked(AppState& state, CaptureMode mode, const CaptureTimeouts& timeouts) {
  if (!state.tracker || !state.platform.windows || !state.platform.grabber) {
    return make_error(std::string(NO_TARGET_TEXT));
  }
  trace_step("capture: start");
  auto target = pick_target(*state.tracker, *state.platform.windows);
  if (!target) return make_error(std::string(NO_TARGET_TEXT));
  emit(state, "capture-started", json_text(target_info_json(label_target(*target))));

  auto link = require_link(state.link);
  if (!link.ok()) return link.error();

  Settings settings;
  {
    std::lock_guard lock(state.settings_mutex);
    settings = clone_settings(state.settings);
  }

  const CaptureEnv env{*state.platform.windows, *state.platform.grabber, state.platform.folders, timeouts};
  auto result = grab_target(env, *target, **link, settings, mode);
  if (result.ok()) add_sources(state, result->sources);
  return result;
}

}  // namespace

Result<CaptureResult> run_capture(AppState& state, CaptureMode mode, const CaptureTimeouts& timeouts) {
  std::optional<Result<CaptureResult>> result;
  {
    auto flag = CapturingFlag::acquire(state.capturing);
    if (!flag) return make_error(std::string(CAPTURE_RUNNING_TEXT));
    try {
      result.emplace(capture_locked(state, mode, timeouts));
    } catch (const std::exception& e) {
      result.emplace(make_error(std::string("The capture stopped unexpectedly: ") + e.what()));
    }
  }
  if (!result->ok()) {
    emit(state, "capture-error", json_text(nlohmann::ordered_json(result->error_text())));
    return std::move(*result);
  }
  trace_step("capture: sources added");
  emit(state, "capture-done", capture_result_json(**result));
  bool render_after = false;
  {
    std::lock_guard lock(state.settings_mutex);
    render_after = state.settings.renderAfterCapture;
  }
  if (render_after) {
    const auto& sources = (*result)->sources;
    emit(state, "auto-render",
         sources.empty() ? std::string("null") : json_text(nlohmann::ordered_json(sources.front().id)));
  }
  reveal_main_window(state);
  return std::move(*result);
}

void background_capture(AppState& state) { (void)run_capture(state, CaptureMode::capture); }

Reply capture_now(AppState& state, std::optional<std::string> kind) {
  const CaptureMode mode = kind && *kind == "views" ? CaptureMode::views : CaptureMode::capture;
  auto result = run_capture(state, mode);
  if (!result.ok()) return result.error();
  return capture_result_json(*result);
}

}  // namespace kavelo
