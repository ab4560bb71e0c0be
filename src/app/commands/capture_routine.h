#pragma once
// The one routine behind every capture trigger (the page's Capture button,
// the capture bar, the tray item and the global shortcut): one capture at a
// time, the target choice, the capture job, the new sources and the events.
#include <optional>
#include <string>

#include "app/app_state.h"
#include "base/reply.h"
#include "base/result.h"
#include "capture/capture_job.h"

namespace kavelo {

inline constexpr std::string_view CAPTURE_RUNNING_TEXT = "A capture is already running.";
inline constexpr std::string_view NO_TARGET_TEXT =
    "Click into Rhino, SketchUp, Revit, 3ds Max or Blender first, then capture.";

// Emits capture-started, then sources-changed (through the source list),
// capture-done and auto-render on success, or capture-error on failure. A
// second call while one runs fails at once with CAPTURE_RUNNING_TEXT and emits
// nothing. Blocks the calling thread (a blocking-pool thread) until done.
Result<CaptureResult> run_capture(AppState& state, CaptureMode mode, const CaptureTimeouts& timeouts = {});

// One capture from the tray or the shortcut; the outcome goes out through the
// capture events only.
void background_capture(AppState& state);

// The command: mode "views" only for kind exactly "views".
Reply capture_now(AppState& state, std::optional<std::string> kind);

}  // namespace kavelo
