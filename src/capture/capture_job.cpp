#include "capture/capture_job.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include <tbb/parallel_invoke.h>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/uuid.h"
#include "capture/connector_images.h"
#include "capture/framing.h"
#include "capture/grab.h"
#include "capture/image_jpeg.h"
#include "capture/viewport.h"
#include "platform/screen_grabber.h"
#include "sources/data_dir.h"
#include "base/path_utf8.h"

namespace kavelo {
namespace {

// Why a live connector that was asked gave no usable views.
struct ConnectorMiss {
  // The connector's own reason or the time-out text; none when it answered
  // without views that could be used.
  std::optional<std::string> reason;
  // What the user hears when window capture stands in.
  std::optional<std::string> note;
  bool sent_nothing = false;
};

// The connector route. Answers the finished result when the connector
// delivered usable views; otherwise nothing, with `miss` set when a live
// connector was asked.
std::optional<CaptureResult> ask_connector(const CaptureEnv& env, const Target& target, const TargetInfo& info,
                                           Link& link, const Settings& settings, CaptureMode mode,
                                           std::optional<ConnectorMiss>& miss) {
  const auto key = app_kind_key(target.kind);
  auto connector = find_live_connector(link, key, target.pid);
  if (!connector) connector = find_live_connector(link, key, 0);
  if (!connector) return std::nullopt;
  miss.emplace();

  const auto timeout = mode == CaptureMode::views ? env.timeouts.views : env.timeouts.capture;
  ConnectorJob job = new_connector_job(settings, mode);
  job.id = new_uuid();
  ConnectorReply reply = run_connector_job(link, *connector, std::move(job), timeout);
  if (!reply.ok()) {
    miss->reason = reply.error_text();
    miss->note = fmt::format("{} Used window capture instead.", reply.error_text());
    return std::nullopt;
  }
  if (reply->empty()) {
    miss->sent_nothing = true;
    miss->note = std::string(CONNECTOR_SENT_NOTHING_TEXT);
    return std::nullopt;
  }
  auto sources = views_to_sources(std::move(*reply), settings, info.label, captures_dir(env.folders));
  if (sources.empty()) return std::nullopt;
  return CaptureResult{std::move(sources), std::nullopt};
}

// A grab that failed because the window went away mid-capture says so.
Error closed_or(const CaptureEnv& env, WindowId window, Error error) {
  if (!env.windows.is_window(window)) return make_error(std::string(WINDOW_CLOSED_TEXT));
  return error;
}

}  // namespace

std::string_view capture_mode_text(CaptureMode mode) {
  return mode == CaptureMode::views ? "views" : "capture";
}

ConnectorJob new_connector_job(const Settings& settings, CaptureMode mode) {
  ConnectorJob job;
  job.kind = std::string(capture_mode_text(mode));
  job.aspect = settings.aspect;
  const auto size = output_size(settings.aspect, settings.longEdge);
  job.width = size.width;
  job.height = size.height;
  job.hideGrid = settings.hideGrid;
  return job;
}

Result<CaptureResult> grab_target(const CaptureEnv& env, const Target& target, Link& link,
                                  const Settings& settings, CaptureMode mode) {
  const TargetInfo info = label_target(target);

  std::optional<ConnectorMiss> miss;
  if (auto delivered = ask_connector(env, target, info, link, settings, mode, miss)) return std::move(*delivered);

  // Window capture never stands in for all saved views. A connector that was
  // asked is installed: its own answer says what went wrong.
  if (mode == CaptureMode::views) {
    if (!miss) {
      return make_error(fmt::format(
          "Sending every saved view needs the Kavelo connector in {}. Install it from Settings \u203a Connectors.",
          info.label));
    }
    if (miss->reason) return make_error(std::move(*miss->reason));
    return make_error(std::string(miss->sent_nothing ? CONNECTOR_SENT_NO_VIEWS_TEXT : CONNECTOR_VIEWS_UNUSABLE_TEXT));
  }
  std::optional<std::string> note = miss ? std::move(miss->note) : std::nullopt;

  const WindowId window = target.hwnd;
  if (!env.windows.is_window(window)) return make_error(std::string(WINDOW_CLOSED_TEXT));
  if (env.windows.is_minimized(window)) {
    return make_error(fmt::format("{} is minimised. Bring its window back and capture again.", info.label));
  }

  trace_step("capture: grab");
  auto grab = grab_window(GrabPlatform{env.windows, env.grabber, env.timeouts.first_frame}, window);
  if (!grab.ok()) return closed_or(env, window, grab.error());
  trace_step("capture: grabbed");

  const std::string key = taught_key(target);
  const auto dir = captures_dir(env.folders);
  const std::string id = new_uuid();
  // The whole window's picture is saved while the view is found and framed:
  // both only read the grabbed picture.
  std::optional<std::string> window_image;
  std::optional<FoundViewport> viewport;
  std::optional<Image> picture;
  tbb::parallel_invoke(
      [&] {
        if (dir.empty()) return;
        const auto path = dir / fmt::format("{}-window.jpg", id);
        auto jpeg = encode_jpeg(grab->image, WINDOW_IMAGE_JPEG_QUALITY);
        if (jpeg.ok()) {
          const std::string_view bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
          if (write_file_atomic(path, bytes).ok()) window_image = path_to_utf8(path);
        }
        if (!window_image) log_line("Couldn't write the window image " + path_to_utf8(path));
      },
      [&] {
        viewport.emplace(find_viewport(env.windows, window, target, *grab, settings));
        picture.emplace(crop_and_scale(grab->image, viewport->rect, settings.aspect, settings.longEdge));
      });
  trace_step("capture: framed, window image saved");

  Source source = new_source(key, info.label, settings.aspect);
  source.id = id;
  source.view = viewport->view;
  source.document = info.document;
  source.method = viewport->method;
  source.windowImage = window_image;
  source.detected = viewport->rect;
  source.client = viewport->client;
  source.dpi = viewport->dpi;
  std::int32_t window_width = grab->window_rect.right - grab->window_rect.left;
  if (window_width < 2) window_width = 1;
  source.imageScale = static_cast<float>(grab->image.width) / static_cast<float>(window_width);

  auto finished = finish_source(dir, std::move(source), *picture);
  if (!finished.ok()) return finished.error();
  trace_step("capture: picture saved");
  return CaptureResult{{std::move(*finished)}, std::move(note)};
}

}  // namespace kavelo
