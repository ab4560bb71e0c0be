#include "app/commands/account_commands.h"

#include <mutex>

#include "api/api_client.h"
#include "api/text_util.h"
#include "app/app_state.h"
#include "base/utf8.h"

namespace kavelo {

namespace {

Reply tool_reply(AppState& state, std::string_view tool, Json arguments) {
  if (!state.api) return make_error("signed_out");
  auto result = api::call_tool(*state.api, tool, std::move(arguments));
  if (!result.ok()) return make_error(api::api_error_text(result.error()));
  return dump_json(result.value());
}

}  // namespace

Reply account(AppState& state) { return tool_reply(state, "get_account", Json::object()); }

Reply projects(AppState& state) { return tool_reply(state, "list_projects", Json::object()); }

Reply project(AppState& state, const std::string& id) {
  return tool_reply(state, "get_project", Json{{"project_id", id}});
}

Reply add_room(AppState& state, const std::string& project_id, const std::string& name) {
  return tool_reply(state, "add_room", Json{{"name", name}, {"project_id", project_id}});
}

Reply history(AppState& state) {
  std::optional<std::string> project_id;
  {
    std::lock_guard lock(state.settings_mutex);
    project_id = state.settings.projectId;
  }
  Json arguments{{"limit", HISTORY_LIMIT}};
  if (project_id) arguments["project_id"] = *project_id;
  return tool_reply(state, "list_images", std::move(arguments));
}

Reply animate(AppState& state, const std::string& image_url, const std::optional<std::string>& image_id,
              const std::optional<std::string>& prompt, const std::string& seconds) {
  Json arguments{{"image_url", image_url}, {"resolution", VIDEO_RESOLUTION}, {"seconds", seconds}};
  if (image_id) arguments["image_id"] = *image_id;
  // Sent as typed, but only when it says something.
  if (prompt && !trim_white_space(*prompt).empty()) arguments["prompt"] = *prompt;
  return tool_reply(state, "animate_image", std::move(arguments));
}

Reply video_status(AppState& state, const std::string& job_id) {
  return tool_reply(state, "get_video", Json{{"job_id", job_id}});
}

}  // namespace kavelo
