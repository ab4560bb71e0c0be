#include "app/setup.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "app/hotkey.h"
#include "app/runtime.h"
#include "app/state_files.h"
#include "app/windows.h"
#include "base/log.h"
#include "base/utf8.h"
#include "app/commands/capture_routine.h"
#include "app/program_services.h"
#include "hub/hub_file.h"
#include "platform/window_shell.h"
#include "sources/settings_file.h"

namespace kavelo {

namespace {

bool blank(std::string_view s) { return trim_white_space(s).empty(); }

}  // namespace

std::vector<platform::TrayItem> tray_menu(bool minibar_checked) {
  using K = platform::TrayItem::Kind;
  return {
      {K::Plain, "capture", "Capture view"},
      {K::Plain, "show", "Open Kavelo"},
      {K::Check, "minibar", "Mini capture bar", minibar_checked},
      {K::Separator, "", ""},
      {K::Plain, "quit", "Quit Kavelo"},
  };
}

Status register_hotkey(AppState& state, const std::string& hotkey, const std::string& previous) {
  auto* shortcuts = state.platform.shortcuts;
  auto fail = [&](const std::string& reason) {
    return make_error(fmt::format("Couldn't use {} as the capture shortcut: {}", hotkey, reason));
  };
  if (blank(hotkey)) {
    if (shortcuts) (void)shortcuts->unregister_all();
    return {};
  }
  // A text that cannot be read changes nothing: the old shortcut stays.
  auto parsed = parse_hotkey(hotkey);
  if (!parsed) return fail(parsed.error_text());
  if (!shortcuts) return fail("global shortcuts are not available");
  (void)shortcuts->unregister_all();
  Status registered = shortcuts->register_hotkey(*parsed);
  if (!registered) {
    // Refused (another program holds the keys): put the old one back, so
    // the user is not left without a shortcut.
    if (!blank(previous)) {
      if (auto old = parse_hotkey(previous)) (void)shortcuts->register_hotkey(*old);
    }
    return fail(registered.error_text());
  }
  return {};
}

Status setup_app(AppState& state, std::vector<std::uint8_t> tray_icon_png) {
  auto link = start_program_link(state);
  if (!link) return link.error();
  if (*link) state.link.set(*link);
  trace_step("link");

  Settings copy;
  {
    std::lock_guard lock(state.settings_mutex);
    copy = state.settings;
  }

  Status hk = register_hotkey(state, copy.hotkey);
  if (!hk) log_line(hk.error_text());
  trace_step("shortcut");

  if (state.platform.tray) {
    platform::TrayConfig tray{std::string(TRAY_ID), std::string(TRAY_TOOLTIP), std::move(tray_icon_png),
                              tray_menu(copy.miniBar)};
    Status built = state.platform.tray->create(
        tray, [&state](std::string_view id) { on_tray_menu(state, id); },
        [&state](platform::TrayIconEvent e) { on_tray_icon(state, e); });
    if (!built) return built;
  }
  trace_step("tray");

  set_minibar_visible(state, copy.miniBar);
  trace_step("capture bar");

  if (auto* shell = state.platform.shell; shell && shell->has_window(MAIN_WINDOW)) {
    (void)shell->set_close_handler(MAIN_WINDOW, [&state] { return on_main_window_close(state); });
  }
  return {};
}

void withdraw(AppState& state) {
  if (state.platform.tray) state.platform.tray->remove();
  if (state.link.get()) delete_hub_file(state.platform.folders);
}

void on_tray_menu(AppState& state, std::string_view id) {
  if (id == "show") {
    reveal_main_window(state);
  } else if (id == "quit") {
    if (state.link.get()) delete_hub_file(state.platform.folders);
    if (state.platform.shell) state.platform.shell->quit(0);
  } else if (id == "capture") {
    spawn_capture(state);
  } else if (id == "minibar") {
    bool show;
    {
      std::lock_guard lock(state.settings_mutex);
      state.settings.miniBar = !state.settings.miniBar;
      show = state.settings.miniBar;
      save_settings_locked(state);
    }
    set_minibar_visible(state, show);
    std::lock_guard lock(state.settings_mutex);
    emit_settings_changed(state, state.settings);
  }
}

void on_tray_icon(AppState& state, platform::TrayIconEvent event) {
  if (event == platform::TrayIconEvent::LeftClickUp) reveal_main_window(state);
}

void on_shortcut(AppState& state, const platform::Hotkey&, platform::ShortcutState s) {
  if (s == platform::ShortcutState::Pressed) {
    trace_step("capture: shortcut pressed");
    spawn_capture(state);
  }
}

void spawn_capture(AppState& state) {
  if (!state.runtime) return;
  state.runtime->spawn_blocking([&state] { background_capture(state); });
}

}  // namespace kavelo
