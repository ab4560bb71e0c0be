#include "capture/tracker.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>

#include "base/thread_name.h"
#include "base/utf8.h"
#include "capture/name_text.h"
#include "platform/screen_grabber.h"

namespace kavelo {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> VERSION_LABELS = {{
    {"rhino 8", "Rhino 8"},
    {"rhino 7", "Rhino 7"},
    {"revit 2027", "Revit 2027"},
    {"revit 2026", "Revit 2026"},
    {"revit 2025", "Revit 2025"},
    {"revit 2024", "Revit 2024"},
    {"revit 2023", "Revit 2023"},
}};

constexpr std::size_t MAX_DOCUMENT_BYTES = 120;

bool ends_with_exe(std::string_view name) {
  return name.size() >= 4 && (name.ends_with(".exe") || name.ends_with(".EXE"));
}

std::string_view before(std::string_view text, std::string_view sep) {
  const auto pos = text.find(sep);
  return pos == std::string_view::npos ? text : text.substr(0, pos);
}

std::optional<std::string_view> document_candidate(AppKind kind, std::string_view t) {
  switch (kind) {
    case AppKind::rhino:
      return before(before(t, " - "), " (");
    case AppKind::sketchup:
    case AppKind::max3ds:
      return before(t, " - ");
    case AppKind::revit: {
      const auto first = t.find(" - ");
      if (first == std::string_view::npos) return std::nullopt;
      return before(t.substr(first + 3), " - ");
    }
    case AppKind::blender: {
      const auto open = t.find('[');
      if (open == std::string_view::npos) return std::nullopt;
      auto part = before(t.substr(open + 1), "[");
      while (part.ends_with(']')) part.remove_suffix(1);
      return path_file_name(part);
    }
    case AppKind::other:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> document_of(AppKind kind, std::string_view title) {
  const auto candidate = document_candidate(kind, trim_white_space(title));
  if (!candidate) return std::nullopt;
  auto doc = trim_white_space(*candidate);
  while (doc.starts_with('*')) doc.remove_prefix(1);
  doc = trim_white_space(doc);
  if (doc.empty() || doc.size() > MAX_DOCUMENT_BYTES) return std::nullopt;
  return std::string(doc);
}

}  // namespace

AppKind app_kind_from_exe(std::string_view path) {
  auto name = lower_text(path_file_name(path));
  if (!name.ends_with(".exe")) name += ".exe";
  if (name == "rhino.exe" || name == "rhino7.exe" || name == "rhino8.exe") return AppKind::rhino;
  if (name == "sketchup.exe") return AppKind::sketchup;
  if (name == "revit.exe") return AppKind::revit;
  if (name == "3dsmax.exe") return AppKind::max3ds;
  if (name == "blender.exe") return AppKind::blender;
  return AppKind::other;
}

Target describe_window(platform::WindowSystem& windows, WindowId window,
                       std::optional<platform::Point> point, SteadyClock::time_point now) {
  Target t;
  t.hwnd = window;
  t.pid = windows.process_id(window);
  t.exe = windows.process_image_path(t.pid).value_or(std::string());
  t.kind = app_kind_from_exe(t.exe);
  t.title = windows.title(window);
  t.point = point;
  t.seen = now;
  return t;
}

std::optional<Target> pick_target(TrackerState& state, platform::WindowSystem& windows,
                                  SteadyClock::time_point now) {
  std::lock_guard lock(state.mutex);
  if (state.pinned && windows.is_window(*state.pinned)) {
    return describe_window(windows, *state.pinned, std::nullopt, now);
  }
  if (state.last_app && windows.is_window(state.last_app->hwnd)) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(now - state.last_app->seen).count();
    if (elapsed < RECENT_APP_WINDOW_SECONDS) {
      Target t = *state.last_app;
      t.title = windows.title(t.hwnd);
      return t;
    }
  }
  if (state.last_foreground && windows.is_window(state.last_foreground->hwnd)) {
    return *state.last_foreground;
  }
  return std::nullopt;
}

TargetInfo label_target(const Target& target) {
  TargetInfo info;
  info.hwnd = target.hwnd;
  info.app = std::string(app_kind_key(target.kind));
  info.title = target.title;
  if (target.kind == AppKind::other) {
    auto name = path_file_name(target.exe);
    if (ends_with_exe(name)) name.remove_suffix(4);
    info.label = name.empty() ? std::string(app_kind_label(AppKind::other)) : upper_first(name);
    return info;
  }
  const auto lowered = lower_text(target.title);
  info.label = std::string(app_kind_label(target.kind));
  for (const auto& [needle, label] : VERSION_LABELS) {
    if (lowered.find(needle) != std::string::npos) {
      info.label = std::string(label);
      break;
    }
  }
  info.document = document_of(target.kind, target.title);
  return info;
}

nlohmann::ordered_json target_info_json(const TargetInfo& info) {
  nlohmann::ordered_json j;
  j["hwnd"] = info.hwnd;
  j["app"] = info.app;
  j["label"] = info.label;
  j["document"] = info.document ? nlohmann::ordered_json(*info.document) : nlohmann::ordered_json();
  j["title"] = info.title;
  return j;
}

ForegroundTracker::ForegroundTracker(std::shared_ptr<TrackerState> state,
                                     platform::WindowSystem& windows)
    : state_(std::move(state)), windows_(windows), own_pid_(windows.own_process_id()) {}

void ForegroundTracker::sample(SteadyClock::time_point now) {
  [&] {
    const auto fg = windows_.foreground_window();
    if (!fg) return;
    const WindowId root = windows_.root_window(*fg).value_or(*fg);
    const auto pid = windows_.process_id(root);
    if (pid == 0 || pid == own_pid_) return;
    const auto cls = windows_.class_name(root);
    if (std::find(IGNORED_SHELL_CLASSES.begin(), IGNORED_SHELL_CLASSES.end(), cls) !=
        IGNORED_SHELL_CLASSES.end()) {
      return;
    }
    auto cached = exe_cache_.find(pid);
    if (cached == exe_cache_.end()) {
      cached = exe_cache_.emplace(pid, windows_.process_image_path(pid).value_or(std::string())).first;
    }
    Target t;
    t.hwnd = root;
    t.pid = pid;
    t.exe = cached->second;
    t.kind = app_kind_from_exe(t.exe);
    t.title = windows_.title(root);
    const auto [cursor, rect] = windows_.cursor_and_window_rect(root);
    const bool inside = cursor && rect && contains(*rect, *cursor);
    if (inside) t.point = cursor;

    std::lock_guard lock(state_->mutex);
    if (!inside && state_->last_foreground && state_->last_foreground->hwnd == root) {
      t.point = state_->last_foreground->point;
    }
    t.seen = now;
    if (t.kind != AppKind::other) state_->last_app = t;
    state_->last_foreground = std::move(t);
  }();
  if (exe_cache_.size() > EXE_CACHE_LIMIT) exe_cache_.clear();
}

Result<std::jthread> start_tracker(std::shared_ptr<TrackerState> state,
                                   platform::WindowSystem* windows,
                                   std::function<void(WindowId)> on_likely_target) {
  if (!state || !windows) return make_error("The foreground tracker has no window system.");
  try {
    std::jthread thread([state = std::move(state), windows,
                         on_likely_target = std::move(on_likely_target)](std::stop_token stop) {
      name_this_thread("kavelo-foreground");
      ForegroundTracker tracker(state, *windows);
      std::mutex m;
      std::condition_variable_any cv;
      WindowId likely = 0;
      while (!stop.stop_requested()) {
        tracker.sample();
        if (on_likely_target) {
          WindowId now_likely = 0;
          {
            std::lock_guard lock(state->mutex);
            if (state->pinned) {
              now_likely = *state->pinned;
            } else if (state->last_app) {
              now_likely = state->last_app->hwnd;
            }
          }
          if (now_likely != likely) on_likely_target(likely = now_likely);
        }
        std::unique_lock lock(m);
        cv.wait_for(lock, stop, TRACK_INTERVAL, [] { return false; });
      }
    });
    return thread;
  } catch (const std::system_error& e) {
    return make_error(e.what());
  }
}

}  // namespace kavelo
