// The global shortcut on a real X display: every key the page's shortcut
// recorder can name (its table, shared with the page) is registered through
// the shortcut service with modifiers and pressed with xdotool, and the
// handler must fire. A few more are pressed by names of their own, so a
// recorder text such as "Ctrl+Shift+5" is checked against the key a user
// presses (Shift held, the key's own symbol is still 5).
//   shortcut_harness <recorder key table (json)>
// Keys the display's keyboard lacks (F13 and up on some keymaps) are listed
// and skipped: the recorder cannot see them there either.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/hotkey.h"
#include "backends/linux/shortcut_linux.h"

using namespace kavelo;

namespace {

struct Press {
  std::string text;   // as the recorder writes it
  std::string keys;   // as xdotool types it
};

bool on_keyboard(const std::string& keysym) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  KeySym sym = XStringToKeysym(keysym.c_str());
  return sym != NoSymbol && XKeysymToKeycode(d, sym) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: shortcut_harness <shortcut-keys.json>\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  std::ifstream in(argv[1]);
  auto table = nlohmann::json::parse(in, nullptr, false);
  if (!table.is_array() || table.empty()) {
    std::cerr << "unreadable key table\n";
    return 2;
  }

  linux_backend::LinuxShortcuts shortcuts;
  std::optional<platform::Hotkey> fired;
  shortcuts.set_handler([&](const platform::Hotkey& hk, platform::ShortcutState) { fired = hk; });

  std::vector<Press> presses;
  std::vector<std::string> failures, skipped;
  for (const auto& entry : table) {
    std::string name = entry.at(1).get<std::string>();
    // Ctrl+Shift: Ctrl+Alt with an F key or a keypad operator is the X
    // server's own (console switch, video mode) and never reaches a client.
    auto hk = parse_hotkey("Ctrl+Shift+" + name);
    if (!hk) {
      failures.push_back(name + ": not read: " + hk.error_text());
      continue;
    }
    std::string acc = linux_backend::accelerator_for(*hk);
    if (acc.empty()) {
      failures.push_back(name + ": no X keysym");
      continue;
    }
    std::string keysym = acc.substr(acc.rfind('>') + 1);
    if (!on_keyboard(keysym)) {
      skipped.push_back(name);
      continue;
    }
    presses.push_back({"Ctrl+Shift+" + name, "ctrl+shift+" + keysym});
  }
  // With Shift, named as a user types them rather than through the table.
  for (const Press& p : std::vector<Press>{{"Ctrl+Shift+5", "ctrl+shift+5"},
                                           {"Ctrl+Shift+;", "ctrl+shift+semicolon"},
                                           {"Ctrl+Shift+'", "ctrl+shift+apostrophe"},
                                           {"Ctrl+Alt+Shift+G", "ctrl+alt+shift+g"},
                                           {"Alt+Shift+F5", "alt+shift+F5"},
                                           {"Ctrl+Alt+G", "ctrl+alt+g"},
                                           {"Ctrl+Alt+Numpad5", "ctrl+alt+KP_Begin"},
                                           {"Ctrl+Alt+Shift+Numpad5", "ctrl+alt+shift+KP_Begin"}}) {
    presses.push_back(p);
  }

  for (const Press& p : presses) {
    auto hk = parse_hotkey(p.text);
    if (!hk) {
      failures.push_back(p.text + ": not read: " + hk.error_text());
      continue;
    }
    if (Status s = shortcuts.register_hotkey(*hk); !s) {
      failures.push_back(p.text + ": not registered: " + s.error_text());
      continue;
    }
    fired.reset();
    // The key events wait in the server until the loop below reads them.
    gchar* argv_press[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("key"),
                           const_cast<gchar*>(p.keys.c_str()), nullptr};
    gint status = 0;
    if (!g_spawn_sync(nullptr, argv_press, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      nullptr) ||
        status != 0) {
      failures.push_back(p.text + ": xdotool failed");
    }
    gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!fired && g_get_monotonic_time() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    if (!fired) {
      failures.push_back(p.text + ": pressing " + p.keys + " did not fire");
    } else if (!(*fired == *hk)) {
      failures.push_back(p.text + ": another shortcut fired: " + hotkey_text(*fired));
    }
    (void)shortcuts.unregister_all();
  }

  std::cout << presses.size() << " shortcuts pressed";
  if (!skipped.empty()) {
    std::cout << "; not on this keyboard:";
    for (const auto& s : skipped) std::cout << " " << s;
  }
  std::cout << "\n";
  for (const auto& f : failures) std::cout << "FAIL: " << f << "\n";
  return failures.empty() ? 0 : 1;
}
