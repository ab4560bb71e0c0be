/*
 * Lets the user redraw a capture's frame over the full window image it was cut from. window_image
 * loads that image from the captures folder, shrinks it into a JPEG preview and sends it with the
 * stored frame and client area as fractions. adjust_frame turns the drawn fractions back into
 * pixels through learn_frame, which cuts the capture again and works out insets from the client
 * edges. The new source replaces the old one by id, and the insets are stored in the settings
 * under the program's key, which forget_frame erases. Sources and settings are copied under their
 * own mutex, so no lock is held while images are decoded or encoded.
 */
#include "app/commands/frame_commands.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "app/state_files.h"
#include "base/records.h"
#include "base/source_json.h"
#include "capture/framing.h"
#include "capture/framing_math.h"
#include "capture/image_decode.h"
#include "capture/image_jpeg.h"
#include "capture/image_resize.h"
#include "sources/data_dir.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"
#include "base/path_utf8.h"

namespace kavelo {
namespace {

// Copies under sources_mutex so the caller can keep working on the source after the lock is
// released; nullopt when the id is not listed.
std::optional<Source> copy_source(AppState& state, const std::string& id) {
  std::lock_guard lock(state.sources_mutex);
  const Source* found = find_source(state.sources, id);
  if (!found) return std::nullopt;
  return *found;
}

// Writes null when absent, otherwise the four fractions in x, y, w, h order.
void write_fractions(records::JsonWriter& w, const std::optional<FractionRect>& r) {
  if (!r) {
    w.null();
    return;
  }
  w.begin_array();
  for (float v : *r) w.f32(v);
  w.end_array();
}

// A multiplier that is zero, negative or not finite counts as 1, so no inset
// is ever infinite or NaN.
float sane_scale(float v) { return std::isfinite(v) && v > 0 ? v : 1.0f; }

}  // namespace

// Width and height are computed in 64 bits before the float cast; for example Rect{100,50,900,650}
// on a 1000x800 image gives {0.1, 0.0625, 0.8, 0.75}.
FractionRect fraction_rect(const Rect& r, std::uint32_t width, std::uint32_t height) {
  const float w = float(width), h = float(height);
  return {float(r.left) / w, float(r.top) / h, float(std::int64_t{r.right} - r.left) / w,
          float(std::int64_t{r.bottom} - r.top) / h};
}

std::string window_image_view_json(const WindowImageView& v) {
  records::JsonWriter w;
  w.begin_object();
  w.key("dataUrl");
  w.string(v.dataUrl);
  w.key("width");
  w.unsigned_number(v.width);
  w.key("height");
  w.unsigned_number(v.height);
  w.key("detected");
  write_fractions(w, v.detected);
  w.key("client");
  write_fractions(w, v.client);
  w.key("aspect");
  w.string(v.aspect);
  w.end_object();
  return w.take();
}

Result<Image> open_window_image(const platform::KnownFolders* folders, const std::string& stored) {
  const auto file = captures_file(folders, path_from_utf8(stored));
  if (!file) return make_error("The window image is missing or not in the captures folder.");
  return read_image_file(*file);
}

Result<std::pair<Source, Insets>> learn_frame(const platform::KnownFolders* folders, Source s,
                                              const FractionRect& rect, const Settings& st) {
  if (!s.windowImage) return make_error(std::string(NO_WINDOW_IMAGE_TEXT));
  auto opened = open_window_image(folders, *s.windowImage);
  if (!opened) return make_error(fmt::format("Couldn't open the window image: {}", opened.error_text()));
  const Image image = to_rgba(*opened);
  const float W = float(image.width), H = float(image.height);

  // Each edge is clamped to [0,1] before scaling, so a frame dragged past the image stops at its
  // border; for example x=0.9, w=0.3 on W=2000 gives left 1800 and right 2000, a frame 200 pixels
  // wide.
  const auto clamp01 = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
  const auto [x, y, w, h] = rect;
  const std::int32_t left = saturate_trunc<std::int32_t>(clamp01(x) * W);
  const std::int32_t right = saturate_trunc<std::int32_t>(clamp01(x + w) * W);
  const std::int32_t top = saturate_trunc<std::int32_t>(clamp01(y) * H);
  const std::int32_t bottom = saturate_trunc<std::int32_t>(clamp01(y + h) * H);
  // The difference is taken in 64 bits so it cannot overflow; a frame 50 pixels wide is refused
  // before anything is cut.
  if (std::int64_t{right} - left < MIN_FRAME_PIXELS || std::int64_t{bottom} - top < MIN_FRAME_PIXELS)
    return make_error(std::string(FRAME_TOO_SMALL_TEXT));

  const Rect frame{left, top, right, bottom};
  const Image cut = crop_and_scale(image, frame, st.aspect, st.longEdge);

  // Without a stored client area the whole image counts as the client, with each side capped at
  // INT32_MAX.
  const Rect client = s.client.value_or(
      Rect{0, 0, std::int32_t(std::min<std::uint32_t>(image.width, INT32_MAX)),
           std::int32_t(std::min<std::uint32_t>(image.height, INT32_MAX))});
  // Insets are stored in pixels divided by imageScale times dpi/96; for example dpi 144 with no
  // imageScale gives a scale of 1.5, so a 60-pixel gap becomes an inset of 40.
  const float dpi_factor = s.dpi ? float(*s.dpi) / 96.0f : 1.0f;
  const float scale = sane_scale(sane_scale(s.imageScale.value_or(1.0f)) * sane_scale(dpi_factor));
  // A frame edge that lies outside the client area gives an inset of 0, never a negative one.
  const auto inset = [&](std::int64_t distance) { return float(std::max<std::int64_t>(distance, 0)) / scale; };
  const Insets insets{inset(std::int64_t{left} - client.left), inset(std::int64_t{top} - client.top),
                      inset(std::int64_t{client.right} - right), inset(std::int64_t{client.bottom} - bottom)};

  // The cut source drops its upload URL and room mark, so the next render uploads the new image
  // instead of reusing the old one.
  s.method = "taught";
  s.detected = frame;
  s.uploadedUrl.reset();
  s.savedToRoom.reset();
  auto done = finish_source(captures_dir(folders), std::move(s), cut);
  if (!done) return done.error();
  return std::pair{std::move(done.value()), insets};
}

Reply window_image(AppState& state, const std::string& id) {
  const auto source = copy_source(state, id);
  if (!source) return make_error(std::string(CAPTURE_NOT_FOUND_TEXT));
  if (!source->windowImage) return make_error(std::string(NOT_ADJUSTABLE_TEXT));
  auto opened = open_window_image(state.platform.folders, *source->windowImage);
  if (!opened) return opened.error();
  const Image& image = *opened;

  WindowImageView view;
  view.width = image.width;
  view.height = image.height;
  // Placeholder error; both branches below overwrite it.
  Result<std::string> url = make_error("");
  // The factor fits both sides within WINDOW_PREVIEW_MAX; for example 3600x2000 gives f=0.5 and a
  // 1800x1000 preview, with each side at least 1 pixel.
  if (image.width > WINDOW_PREVIEW_MAX) {
    const double f = std::min(double(WINDOW_PREVIEW_MAX) / image.width, double(WINDOW_PREVIEW_MAX) / image.height);
    const auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, saturate_round<std::uint32_t>(v * f)); };
    url = jpeg_data_url(resize_block(image, Block{0, 0, image.width, image.height}, side(image.width),
                                     side(image.height), ResizeFilter::Triangle, 3),
                        WINDOW_PREVIEW_QUALITY);
  } else {
    url = jpeg_data_url(image, WINDOW_PREVIEW_QUALITY);
  }
  if (!url) return url.error();
  view.dataUrl = std::move(url.value());
  // Fractions are taken against the full window image, not the preview, so they hold at any
  // preview size.
  if (source->detected) view.detected = fraction_rect(*source->detected, image.width, image.height);
  if (source->client) view.client = fraction_rect(*source->client, image.width, image.height);
  {
    std::lock_guard lock(state.settings_mutex);
    view.aspect = state.settings.aspect;
  }
  return window_image_view_json(view);
}

Reply adjust_frame(AppState& state, const std::string& id, std::array<float, 4> rect) {
  const auto source = copy_source(state, id);
  if (!source) return make_error(std::string(CAPTURE_NOT_FOUND_TEXT));
  Settings settings;
  {
    std::lock_guard lock(state.settings_mutex);
    // Settings are cloned so that learn_frame's image work runs without holding the lock.
    settings = clone_settings(state.settings);
  }
  auto learned = learn_frame(state.platform.folders, *source, rect, settings);
  if (!learned) return learned.error();
  auto& [fresh, insets] = learned.value();
  {
    std::lock_guard lock(state.sources_mutex);
    // If the source was removed in the meantime, the new cut is not listed again, but the save is
    // still queued.
    if (Source* old = find_source(state.sources, id)) *old = fresh;
    queue_sources_save(state);
  }
  {
    std::lock_guard lock(state.settings_mutex);
    // Stored under the source's app key, the same key forget_frame erases.
    state.settings.taught[source->app] = insets;
    save_settings_locked(state);
  }
  {
    // Sources are locked again only to announce the list; this function never holds the settings
    // lock and the sources lock at the same time.
    std::lock_guard lock(state.sources_mutex);
    emit_sources_changed(state.platform.app, state.sources);
  }
  return source_json(fresh);
}

// Erasing a key that is not stored changes nothing, but the settings are still saved and answered.
Reply forget_frame(AppState& state, const std::string& app_key) {
  Settings copy;
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.taught.erase(app_key);
    save_settings_locked(state);
    copy = clone_settings(state.settings);
  }
  return settings_json(copy);
}

}  // namespace kavelo
