#pragma once
// The commands that are one tool call each: the account, its projects and
// rooms, the recent designs, and the video of a render. Each answers the
// tool's result as it came, or the failure's text ("signed_out" or a sentence).
#include <optional>
#include <string>

#include "base/reply.h"

namespace kavelo {

struct AppState;

inline constexpr int HISTORY_LIMIT = 30;
inline constexpr const char* VIDEO_RESOLUTION = "720p";

Reply account(AppState& state);
Reply projects(AppState& state);
Reply project(AppState& state, const std::string& id);
Reply add_room(AppState& state, const std::string& project_id, const std::string& name);
Reply history(AppState& state);
Reply animate(AppState& state, const std::string& image_url, const std::optional<std::string>& image_id,
              const std::optional<std::string>& prompt, const std::string& seconds);
Reply video_status(AppState& state, const std::string& job_id);

}  // namespace kavelo
