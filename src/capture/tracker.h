#pragma once
// The foreground tracker and the choice of the capture target.
//
// A background thread samples the foreground window every 150 ms and
// remembers the last window of another program in front, the last window of a
// known modelling program and where the pointer last was inside it. A capture
// picks its window from that memory (or from the window the user pinned).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/app_kind.h"
#include "base/result.h"
#include "platform/window_system.h"

namespace kavelo {

using platform::WindowId;
using SteadyClock = std::chrono::steady_clock;

// By executable path. Executables without the ".exe" suffix (as on Linux)
// match as if they had it: "/usr/bin/blender" is Blender.
AppKind app_kind_from_exe(std::string_view path);

// Window classes of the Windows shell that are never a target.
inline constexpr std::array<std::string_view, 10> IGNORED_SHELL_CLASSES = {
    "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "Progman", "WorkerW",
    "Windows.UI.Core.CoreWindow", "XamlExplorerHostIslandWindow",
    "TopLevelWindowForOverflowXamlIsland", "NotifyIconOverflowWindow",
    "MultitaskingViewFrame", "ForegroundStaging"};

inline constexpr std::chrono::milliseconds TRACK_INTERVAL{150};
inline constexpr std::int64_t RECENT_APP_WINDOW_SECONDS = 7200;
inline constexpr std::size_t EXE_CACHE_LIMIT = 256;

// One sampled top-level window.
struct Target {
  WindowId hwnd = 0;
  std::uint32_t pid = 0;
  std::string exe;  // empty when unreadable
  AppKind kind = AppKind::other;
  std::string title;
  std::optional<platform::Point> point;  // last pointer position inside the window
  SteadyClock::time_point seen{};
};

// Shared between the tracker thread and everything that picks a target; one
// mutex guards all three fields.
struct TrackerState {
  std::mutex mutex;
  std::optional<WindowId> pinned;
  std::optional<Target> last_foreground;
  std::optional<Target> last_app;
};

// What the page and the capture show of a target.
struct TargetInfo {
  WindowId hwnd = 0;
  std::string app;
  std::string label;
  std::optional<std::string> document;
  std::string title;
  bool operator==(const TargetInfo&) const = default;
};

// Samples one given window now; touches no shared state.
Target describe_window(platform::WindowSystem& windows, WindowId window,
                       std::optional<platform::Point> point,
                       SteadyClock::time_point now = SteadyClock::now());

// The window a capture should use: the pinned window, else the last modelling
// program window seen less than 7,200 s ago, else the last foreground window;
// each only while it still exists.
std::optional<Target> pick_target(TrackerState& state, platform::WindowSystem& windows,
                                  SteadyClock::time_point now = SteadyClock::now());

TargetInfo label_target(const Target& target);

// {hwnd, app, label, document, title} in that order.
nlohmann::ordered_json target_info_json(const TargetInfo& info);

// One sampler: the state it writes, the program's own pid and its private
// cache of executable paths by pid.
class ForegroundTracker {
 public:
  ForegroundTracker(std::shared_ptr<TrackerState> state, platform::WindowSystem& windows);

  // One cycle of the tracker, without the sleep.
  void sample(SteadyClock::time_point now = SteadyClock::now());

  std::size_t cached_paths() const { return exe_cache_.size(); }

 private:
  std::shared_ptr<TrackerState> state_;
  platform::WindowSystem& windows_;
  std::uint32_t own_pid_;
  std::unordered_map<std::uint32_t, std::string> exe_cache_;
};

// Starts the tracker thread ("kavelo-foreground"), which samples every
// TRACK_INTERVAL until the returned thread is asked to stop (or destroyed).
// `on_likely_target`, when given, hears on that thread of every change of the
// window a capture would most likely take (the pinned window, else the last
// modelling program window; 0 for none).
Result<std::jthread> start_tracker(std::shared_ptr<TrackerState> state,
                                   platform::WindowSystem* windows,
                                   std::function<void(WindowId)> on_likely_target = {});

}  // namespace kavelo
