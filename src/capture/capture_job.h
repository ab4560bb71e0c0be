#pragma once
// The blocking work of one capture: ask a live connector of the target
// program for the view; without one, or when it does not deliver, grab the
// window, find the viewport, cut it to the frame and make one new source.
#include <chrono>
#include <string_view>

#include "base/result.h"
#include "base/settings.h"
#include "base/source.h"
#include "capture/grab.h"
#include "capture/tracker.h"
#include "hub/link.h"

namespace kavelo {

namespace platform {
class ScreenGrabber;
class KnownFolders;
}  // namespace platform

enum class CaptureMode { capture, views };
std::string_view capture_mode_text(CaptureMode mode);

// How long a capture waits for a connector and for the first window frame.
struct CaptureTimeouts {
  std::chrono::milliseconds capture{25'000};
  std::chrono::milliseconds views{120'000};
  std::chrono::milliseconds first_frame = FIRST_FRAME_TIMEOUT;
};

inline constexpr std::string_view CONNECTOR_SENT_NOTHING_TEXT =
    "The connector sent nothing; used window capture instead.";
// All saved views asked of a live connector that answered without any.
inline constexpr std::string_view CONNECTOR_SENT_NO_VIEWS_TEXT = "The connector sent no saved views.";
inline constexpr std::string_view CONNECTOR_VIEWS_UNUSABLE_TEXT =
    "The connector's saved views couldn't be read or saved.";
inline constexpr std::string_view WINDOW_CLOSED_TEXT = "That window has closed.";
inline constexpr int WINDOW_IMAGE_JPEG_QUALITY = 85;

// What the job reaches of the platform.
struct CaptureEnv {
  platform::WindowSystem& windows;
  platform::ScreenGrabber& grabber;
  const platform::KnownFolders* folders = nullptr;
  CaptureTimeouts timeouts;
};

// A job for the connector with an empty id, which the caller fills.
ConnectorJob new_connector_job(const Settings& settings, CaptureMode mode);

Result<CaptureResult> grab_target(const CaptureEnv& env, const Target& target, Link& link,
                                  const Settings& settings, CaptureMode mode);

}  // namespace kavelo
