#pragma once
// The set-up hook that runs once the main window exists, the tray menu, the
// capture shortcut and their callbacks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "base/result.h"
#include "platform/shortcut.h"
#include "platform/tray.h"

namespace kavelo {

inline constexpr std::string_view TRAY_ID = "kavelo";
inline constexpr std::string_view TRAY_TOOLTIP = "Kavelo \u2014 Ctrl+Alt+G captures the view you're working in";

// The five entries of the tray menu, the check mark from `minibar_checked`.
std::vector<platform::TrayItem> tray_menu(bool minibar_checked);

// Starts the link, registers the capture shortcut, builds the tray, shows the
// capture bar when the settings ask for it and makes closing the main window
// hide it. An error is fatal to start-up.
Status setup_app(AppState& state, std::vector<std::uint8_t> tray_icon_png);

// Replaces the program's capture shortcut `previous` (blank: none) with
// `hotkey`. A blank text removes it. Errors read "Couldn't use <hotkey> as
// the capture shortcut: <reason>"; after one, `previous` is registered again.
Status register_hotkey(AppState& state, const std::string& hotkey, const std::string& previous = {});

// Undoes what set-up showed the outside world: takes the tray icon away and
// deletes hub.json. Runs on every way out, so that neither outlives the
// process; safe to run twice.
void withdraw(AppState& state);

void on_tray_menu(AppState& state, std::string_view id);
void on_tray_icon(AppState& state, platform::TrayIconEvent event);
void on_shortcut(AppState& state, const platform::Hotkey& hotkey, platform::ShortcutState pressed);

// Starts one capture on the runtime and returns at once.
void spawn_capture(AppState& state);

}  // namespace kavelo
