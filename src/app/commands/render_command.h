#pragma once
// The render command: uploads the chosen sources once each, adds the main
// image to the chosen room, sends the prompt to create_design and waits for
// the service's task.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/reply.h"
#include "base/result.h"
#include "base/source.h"

namespace kavelo {

struct AppState;

inline constexpr std::size_t RENDER_SOURCE_LIMIT = 5;
inline constexpr std::size_t PROMPT_CHAR_LIMIT = 3400;
inline constexpr std::string_view DEFAULT_RENDER_PROMPT =
    "Photorealistic interior render with natural daylight and realistic materials.";
inline constexpr std::chrono::seconds TASK_POLL_INTERVAL{5};
inline constexpr std::chrono::seconds TASK_POLL_LIMIT{420};

struct RenderReq {
  std::vector<std::string> sourceIds;  // the first is the main image, the rest references
  std::string prompt;                  // as typed
};

// The command argument: an object (unknown keys skipped) or an array of the
// two fields. Fails with the reader's reason.
Result<RenderReq> read_render_req(const nlohmann::json& value);

// How the task wait tells time; tests give a fake.
struct RenderClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::duration)> sleep;
  static RenderClock real();
};

// The text put before the user's prompt, by the main source's capture method.
std::string render_preamble(const Source& main, bool keep_geometry);
// Preamble plus the trimmed prompt (or the default), cut to PROMPT_CHAR_LIMIT.
std::string render_prompt(const Source& main, bool keep_geometry, std::string_view typed);

Reply render(AppState& state, const RenderReq& req);
Reply render(AppState& state, const RenderReq& req, const RenderClock& clock);

}  // namespace kavelo
