#include "app/commands/target_commands.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/commands/command_json.h"
#include "base/records.h"
#include "base/utf8.h"

namespace kavelo {

namespace {

bool is_ignored_shell_class(std::string_view cls) {
  return std::find(IGNORED_SHELL_CLASSES.begin(), IGNORED_SHELL_CLASSES.end(), cls) != IGNORED_SHELL_CLASSES.end();
}

bool offered(platform::WindowSystem& windows, WindowId w, std::uint32_t own_pid) {
  if (!windows.is_visible(w) || windows.is_minimized(w) || windows.owner(w)) return false;
  if (!has_visible_text(windows.title(w))) return false;
  if (is_ignored_shell_class(windows.class_name(w))) return false;
  const auto rect = windows.window_rect(w);
  if (!rect) return false;
  const std::int64_t width = std::int64_t{rect->right} - rect->left;
  const std::int64_t height = std::int64_t{rect->bottom} - rect->top;
  if (width < MIN_TARGET_WIDTH || height < MIN_TARGET_HEIGHT) return false;
  return windows.process_id(w) != own_pid;
}

}  // namespace

bool has_visible_text(std::string_view text) { return !trim_white_space(text).empty(); }

Reply targets(AppState& state) {
  auto* windows = state.platform.windows;
  if (windows == nullptr) return std::string("[]");
  const std::uint32_t own_pid = windows->own_process_id();

  std::vector<Target> kept;
  for (WindowId w : windows->top_level_windows()) {
    if (offered(*windows, w, own_pid)) kept.push_back(describe_window(*windows, w, std::nullopt));
  }
  std::stable_partition(kept.begin(), kept.end(), [](const Target& t) { return t.kind != AppKind::other; });

  records::JsonWriter w;
  w.begin_array();
  for (const Target& t : kept) w.raw(ordered_json_text(target_info_json(label_target(t))));
  w.end_array();
  return w.take();
}

std::optional<WindowId> is_pinned(TrackerState& tracker) {
  std::lock_guard lock(tracker.mutex);
  return tracker.pinned;
}

void set_pinned_target(TrackerState& tracker, std::optional<WindowId> hwnd) {
  std::lock_guard lock(tracker.mutex);
  tracker.pinned = hwnd;
}

Reply pin_target(AppState& state, std::optional<std::int64_t> hwnd) {
  if (state.tracker) set_pinned_target(*state.tracker, hwnd);
  return std::string("null");
}

}  // namespace kavelo
