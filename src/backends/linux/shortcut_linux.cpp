/*
 * Registers global hotkeys on X11 through keybinder: a hotkey's key name is mapped to an X keysym
 * name, modifiers are prefixed as accelerator tags, and the key must exist on the current keyboard
 * before the binding is made. Each binding holds its owner, hotkey and accelerator; keybinder
 * calls back with it on each press, and unregister_all unbinds and frees every one. Only presses
 * are reported.
 */
#include "backends/linux/shortcut_linux.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
// Xlib's Status macro would shadow ours.
#undef Status

#include <cctype>
#include <map>

namespace kavelo::linux_backend {

namespace {

// Canonical key names to X keysym names.
const std::map<std::string, std::string> KEYSYMS = {
    {"Space", "space"},       {"Enter", "Return"},        {"Tab", "Tab"},
    {"Escape", "Escape"},     {"Backspace", "BackSpace"}, {"Delete", "Delete"},
    {"Insert", "Insert"},     {"Home", "Home"},           {"End", "End"},
    {"PageUp", "Page_Up"},    {"PageDown", "Page_Down"},  {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},    {"ArrowLeft", "Left"},      {"ArrowRight", "Right"},
    {"PrintScreen", "Print"}, {"Pause", "Pause"},         {"ScrollLock", "Scroll_Lock"},
    {"CapsLock", "Caps_Lock"}, {"NumLock", "Num_Lock"},   {"ContextMenu", "Menu"},
    {"NumpadAdd", "KP_Add"},  {"NumpadSubtract", "KP_Subtract"}, {"NumpadMultiply", "KP_Multiply"},
    {"NumpadDivide", "KP_Divide"}, {"NumpadDecimal", "KP_Delete"}, {"NumpadEnter", "KP_Enter"},
    {"Minus", "minus"},       {"-", "minus"},             {"Equal", "equal"},
    {"=", "equal"},           {"BracketLeft", "bracketleft"}, {"[", "bracketleft"},
    {"BracketRight", "bracketright"}, {"]", "bracketright"}, {"Backslash", "backslash"},
    {"\\", "backslash"},      {"Semicolon", "semicolon"}, {";", "semicolon"},
    {"Quote", "apostrophe"},  {"'", "apostrophe"},        {"Backquote", "grave"},
    {"`", "grave"},           {"Comma", "comma"},         {",", "comma"},
    {"Period", "period"},     {".", "period"},            {"Slash", "slash"},
    {"/", "slash"},           {"+", "plus"},              {"*", "asterisk"},
};

// Single letters become lowercase keysyms, digits and names such as F5 pass through, and any key
// not handled or listed gives an empty name.
std::string keysym_name(const std::string& key) {
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  }
  if (key.size() == 1 && std::isdigit(static_cast<unsigned char>(key[0]))) return key;
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) return key;
  // The keypad's digits by the symbols of its keys without Num Lock (KP_5 is
  // the key's second level, which a grab by the key itself does not reach).
  if (key.rfind("Numpad", 0) == 0 && key.size() == 7 && std::isdigit(static_cast<unsigned char>(key[6]))) {
    static constexpr const char* KEYPAD[] = {"KP_Insert", "KP_End",   "KP_Down", "KP_Next", "KP_Left",
                                             "KP_Begin",  "KP_Right", "KP_Home", "KP_Up",   "KP_Prior"};
    // Numpad0 gives KP_Insert and Numpad5 KP_Begin, following the table's order.
    return KEYPAD[key[6] - '0'];
  }
  auto it = KEYSYMS.find(key);
  return it == KEYSYMS.end() ? std::string() : it->second;
}

}  // namespace

std::string accelerator_for(const platform::Hotkey& hk) {
  std::string sym = keysym_name(hk.key);
  // A name Xlib doesn't know as a keysym also gives an empty accelerator.
  if (sym.empty() || XStringToKeysym(sym.c_str()) == NoSymbol) return {};
  std::string acc;
  // Modifier tags come in a fixed order: Ctrl+Shift+5 gives "<Ctrl><Shift>5".
  if (hk.ctrl) acc += "<Ctrl>";
  if (hk.alt) acc += "<Alt>";
  if (hk.shift) acc += "<Shift>";
  if (hk.super) acc += "<Super>";
  return acc + sym;
}

void LinuxShortcuts::set_handler(Handler handler) { handler_ = std::move(handler); }

Status LinuxShortcuts::register_hotkey(const platform::Hotkey& hotkey) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return make_error("global shortcuts need an X11 session");
  // keybinder is set up once per object, on its first registration.
  if (!initialised_) {
    keybinder_init();
    // Match the key itself with its modifiers, as the shortcut names it. The
    // default ("cooked") match compares what the combination types instead:
    // Ctrl+Shift+5 types %, Ctrl+Alt+F1 types a console switch, Ctrl+Alt+
    // keypad + a video mode change, so those shortcuts never fired.
    keybinder_set_use_cooked_accelerators(FALSE);
    initialised_ = true;
  }
  std::string acc = accelerator_for(hotkey);
  if (acc.empty()) return make_error("this key has no X11 key code");
  // The keysym is the text after the last modifier tag, such as "minus" from "<Ctrl>minus".
  KeySym sym = XStringToKeysym(acc.substr(acc.rfind('>') + 1).c_str());
  // A keysym with no keycode in the current keymap can't be grabbed, so it is refused here.
  if (XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), sym) == 0) {
    return make_error("this key is not on the keyboard");
  }
  // The binding goes to keybinder as callback data with no free function; bindings_ owns it until
  // unregister_all.
  auto* binding = new Binding{this, hotkey, acc};
  gboolean ok = keybinder_bind_full(
      acc.c_str(),
      [](const char*, void* data) {
        auto* b = static_cast<Binding*>(data);
        // With no handler set the press is dropped.
        if (b->self->handler_) b->self->handler_(b->hotkey, platform::ShortcutState::Pressed);
      },
      binding, nullptr);
  if (!ok) {
    delete binding;
    // A failed bind is reported as the shortcut being taken by another program.
    return make_error("another program already uses this shortcut");
  }
  bindings_.push_back(binding);
  return {};
}

Status LinuxShortcuts::unregister_all() {
  for (Binding* b : bindings_) {
    keybinder_unbind_all(b->accelerator.c_str());
    delete b;
  }
  bindings_.clear();
  return {};
}

}  // namespace kavelo::linux_backend
