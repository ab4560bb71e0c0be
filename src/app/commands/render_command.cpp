/*
 * Runs one render for the page. It uploads each chosen source at most once, files the main image
 * in the chosen room when needed, sends create_design and, when the service answers with a running
 * task, polls get_task until the task ends. The page hears progress as render-progress events:
 * Uploading, Rendering and Done. Settings are cloned once at the start and sources are copied by
 * id when needed, so locks cover only short reads and writes and every network call runs without
 * one. Upload URLs and the room mark are written back to the sources so that a later render can
 * reuse them.
 */
#include "app/commands/render_command.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "api/api_client.h"
#include "api/text_util.h"
#include "app/state_files.h"
#include "app/app_state.h"
#include "base/base64.h"
#include "base/records.h"
#include "base/utf8.h"
#include "platform/app_handle.h"
#include "sources/settings_file.h"
#include "sources/source_store.h"
#include "base/c_file.h"
#include "base/os_error_text.h"
#include "base/path_utf8.h"

namespace kavelo {

namespace {



// Both keys must be present; read_record reports the one that is missing.
constexpr std::array<records::Field<RenderReq>, 2> RENDER_REQ_FIELDS = {
    records::field<&RenderReq::sourceIds>("sourceIds", records::Presence::Required),
    records::field<&RenderReq::prompt>("prompt", records::Presence::Required),
};

// Without an app handle the progress text is dropped.
void emit_render_progress(AppState& state, std::string_view text) {
  if (state.platform.app) state.platform.app->emit("render-progress", records::quote(text));
}

std::optional<Source> copy_source(AppState& state, std::string_view id) {
  std::lock_guard lock(state.sources_mutex);
  const Source* s = find_source(state.sources, id);
  return s ? std::optional<Source>(*s) : std::nullopt;
}

// Changes the listed source with this id (if still listed) and saves the
// list either way; a failed write is logged, memory stays authoritative.
template <class Change>
void update_source(AppState& state, std::string_view id, Change change) {
  // The save is queued under the same lock as the change, even when the id is gone.
  std::lock_guard lock(state.sources_mutex);
  if (Source* s = find_source(state.sources, id)) change(*s);
  queue_sources_save(state);
}

// Reads in 64 KiB chunks. The OS error is cleared first so that the error text describes this open
// or read and not an earlier one.
Result<std::string> read_whole_file(const std::string& path) {
  clear_os_error();
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_c_file(path_from_utf8(path), "rb"), &std::fclose);
  if (!file) return make_error(last_os_error_text());
  std::string bytes;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
  // A read error after some data has arrived fails the whole read instead of returning part of the
  // image.
  if (std::ferror(file.get())) return make_error(last_os_error_text());
  return bytes;
}

bool is_string_member(const Json& value, const char* name) {
  return value.is_object() && value.contains(name) && value.at(name).is_string();
}

Error api_failure(const api::ApiError& error) { return make_error(api::api_error_text(error)); }

// The URL of one source: its stored upload, or a new upload written back.
Result<std::string> source_url(AppState& state, const std::string& id) {
  auto source = copy_source(state, id);
  if (!source) return make_error("A source was removed; pick it again.");
  // A stored URL is reused, so a source is uploaded only once across renders until adjust_frame
  // cuts it again.
  if (source->uploadedUrl) return *source->uploadedUrl;
  auto bytes = read_whole_file(source->path);
  if (!bytes) return make_error("Couldn't read the capture: " + bytes.error_text());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  // The raw bytes are cleared right after encoding, so only the base64 copy stays alive during the
  // upload call.
  Json arguments{{"image_base64", base64_encode(std::span(data, bytes->size()))}, {"mime_type", "image/jpeg"}};
  bytes->clear();
  auto reply = api::call_tool(*state.api, "upload_image", std::move(arguments));
  if (!reply.ok()) return api_failure(reply.error());
  // A reply without a string image_url counts as a failed upload.
  if (!is_string_member(reply.value(), "image_url")) return make_error("Upload failed");
  std::string url = reply.value().at("image_url").get<std::string>();
  update_source(state, id, [&](Source& s) { s.uploadedUrl = url; });
  return url;
}

// The design's final value: at once, or once the background task is done.
Result<Json> wait_for_design(AppState& state, Json created, const RenderClock& clock) {
  // Anything other than a running task with a string task_id is taken as the finished design and
  // returned as it is.
  if (!is_string_member(created, "task_id") || !created.contains("status") || created.at("status") != "running") {
    return created;
  }
  const std::string task_id = created.at("task_id").get<std::string>();
  const auto start = clock.now();
  // Sleeps before each poll, so the first check comes TASK_POLL_INTERVAL (5 s) after creation. A
  // done task gives result.data when present, else result, else null, and an unknown status keeps
  // the loop polling.
  for (;;) {
    clock.sleep(TASK_POLL_INTERVAL);
    auto reply = api::call_tool(*state.api, "get_task", Json{{"task_id", task_id}});
    if (!reply.ok()) return api_failure(reply.error());
    const Json& task = reply.value();
    if (is_string_member(task, "status")) {
      const auto& status = task.at("status").get_ref<const std::string&>();
      if (status == "done") {
        Json result = task.contains("result") ? task.at("result") : Json(nullptr);
        if (result.is_object() && result.contains("data")) return Json(result.at("data"));
        return result;
      }
      if (status == "failed") {
        if (is_string_member(task, "error")) return make_error(task.at("error").get<std::string>());
        return make_error("The render failed; credits were returned.");
      }
    }
    // Checked only after a poll that was neither done nor failed; with 5 s polls and a 420 s
    // limit, about 85 polls run before the loop gives up.
    if (clock.now() - start > TASK_POLL_LIMIT) {
      return make_error("The render is taking unusually long. It will appear in your Library when done.");
    }
  }
}

}  // namespace

Result<RenderReq> read_render_req(const nlohmann::json& value) {
  auto node = records::from_value(value);
  if (!node) return node.error();
  return records::read_record(*node, RENDER_REQ_FIELDS, "struct RenderReq");
}

// Uses the steady clock, so changing the system time can neither cut the wait short nor stretch
// it.
RenderClock RenderClock::real() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); }};
}

std::string render_preamble(const Source& main, bool keep_geometry) {
  // Uploaded images get no wording about a model viewport; without keep_geometry they get no
  // preamble at all.
  if (main.method == "upload") {
    return keep_geometry ? "Keep the space, geometry, layout and camera of image 1 exactly as they are. " : "";
  }
  const std::string from = "Image 1 is a screenshot of a 3D model viewport from " + main.appLabel + ". ";
  if (keep_geometry) {
    return from +
           "Turn it into a photorealistic render: keep the geometry, proportions, openings, furniture layout and "
           "camera exactly as modelled, and give every surface real materials, light and detail. ";
  }
  return from +
         "Use it as the starting point for a photorealistic render: keep the camera, walls and openings, but change "
         "furniture, objects, materials and details freely as described. ";
}

// A prompt of only white space, for example "  ", becomes the default prompt. The whole text,
// preamble included, is cut to the byte length of the prefix that first_chars keeps.
std::string render_prompt(const Source& main, bool keep_geometry, std::string_view typed) {
  std::string_view p = trim_white_space(typed);
  if (p.empty()) p = DEFAULT_RENDER_PROMPT;
  std::string text = render_preamble(main, keep_geometry);
  text += p;
  text.resize(api::first_chars(text, PROMPT_CHAR_LIMIT).size());
  return text;
}

Reply render(AppState& state, const RenderReq& req) { return render(state, req, RenderClock::real()); }

Reply render(AppState& state, const RenderReq& req, const RenderClock& clock) {
  // An empty list, a missing main source and a missing API client are all refused before any
  // progress event or upload.
  if (req.sourceIds.empty()) return make_error("Capture a view or add an image first.");
  Settings settings;
  {
    std::lock_guard lock(state.settings_mutex);
    settings = clone_settings(state.settings);
  }
  const std::string& main_id = req.sourceIds.front();
  const auto main = copy_source(state, main_id);
  if (!main) return make_error("Source not found");
  if (!state.api) return make_error("signed_out");

  emit_render_progress(state, "Uploading");
  std::vector<std::string> urls;
  // Only the first RENDER_SOURCE_LIMIT (5) ids are uploaded, and the rest are ignored. One failed
  // upload stops the render, but URLs already written back stay on their sources.
  for (std::size_t i = 0; i < req.sourceIds.size() && i < RENDER_SOURCE_LIMIT; ++i) {
    auto url = source_url(state, req.sourceIds[i]);
    if (!url) return url.error();
    urls.push_back(std::move(url).value());
  }

  // The main image is added to the room only when it has not already been added to this same room,
  // so repeated renders do not add it twice.
  if (settings.roomId && main->savedToRoom != settings.roomId) {
    auto added = api::call_tool(*state.api, "add_room_photos",
                                Json{{"image_urls", Json::array({urls.front()})}, {"room_id", *settings.roomId}});
    // The render goes on without the room photo.
    if (added.ok()) update_source(state, main_id, [&](Source& s) { s.savedToRoom = settings.roomId; });
  }

  emit_render_progress(state, "Rendering");
  // options is clamped into 1..4; for example 0 becomes 1 and 9 becomes 4.
  Json design{
      {"aspect_ratio", settings.aspect},
      {"options", std::clamp<int>(settings.options, 1, 4)},
      {"prompt", render_prompt(*main, settings.keepGeometry, req.prompt)},
      {"resolution", settings.resolution},
      {"room_photo_url", urls.front()},
  };
  // The reference images are every uploaded URL after the first.
  if (urls.size() >= 2) design["reference_image_urls"] = std::vector<std::string>(urls.begin() + 1, urls.end());
  if (settings.projectId) {
    design["project_id"] = *settings.projectId;
    design["apply_project_style"] = settings.applyStyle;
  }
  if (settings.roomId) design["room_id"] = *settings.roomId;

  {
    // The typed prompt is saved untrimmed before create_design, so it is kept even if the render
    // then fails.
    std::lock_guard lock(state.settings_mutex);
    state.settings.prompt = req.prompt;
    save_settings_locked(state);
  }

  auto created = api::call_tool(*state.api, "create_design", std::move(design));
  if (!created.ok()) return api_failure(created.error());
  auto result = wait_for_design(state, std::move(created).value(), clock);
  if (!result) return result.error();

  emit_render_progress(state, "Done");
  // Answers an object with result and sourceId, with the result inserted as raw JSON text.
  records::JsonWriter w;
  w.begin_object();
  w.key("result");
  w.raw(dump_json(*result));
  w.key("sourceId");
  w.string(main_id);
  w.end_object();
  return w.take();
}

}  // namespace kavelo
