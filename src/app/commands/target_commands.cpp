#include "app/commands/target_commands.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/commands/command_json.h"
#include "app/records.h"

namespace kavelo {

namespace {

// The code points of Unicode's White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence at `i` and advances past it; none for a byte
// that does not start a well-formed sequence (which then advances one byte).
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return std::nullopt;
  }
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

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

bool has_visible_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = next_code_point(text, i);
    if (!c || !is_unicode_space(*c)) return true;
  }
  return false;
}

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
