/*
 * Registers global hotkeys on a hidden message-only window, which is created by the first
 * registration and bound to its thread. Each binding gets the next id. WM_HOTKEY reports only a
 * press: on_hotkey calls the handler with Pressed and starts a 30 ms timer, and on_watch polls the
 * key until it is up, then reports Released. Only one binding is tracked at a time.
 * virtual_key_for turns key names into virtual-key codes.
 */
#include "backends/windows/shortcut_win.h"

#include <map>
#include <string>

#include "base/win_text.h"
#include "backends/windows/window_class_win.h"

namespace kavelo::win_backend {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"KaveloShortcuts";
constexpr UINT_PTR WATCH_TIMER = 1;
constexpr UINT WATCH_INTERVAL_MS = 30;

// Used for names that are not a single character, a function key, or a numpad digit; the table is
// built once, on the first call.
const std::map<std::string, UINT>& named_keys() {
  static const std::map<std::string, UINT> keys = {
      {"Space", VK_SPACE},         {"Enter", VK_RETURN},          {"Tab", VK_TAB},
      {"Escape", VK_ESCAPE},       {"Backspace", VK_BACK},        {"Delete", VK_DELETE},
      {"Insert", VK_INSERT},       {"Home", VK_HOME},             {"End", VK_END},
      {"PageUp", VK_PRIOR},        {"PageDown", VK_NEXT},         {"ArrowUp", VK_UP},
      {"ArrowDown", VK_DOWN},      {"ArrowLeft", VK_LEFT},        {"ArrowRight", VK_RIGHT},
      {"PrintScreen", VK_SNAPSHOT}, {"Pause", VK_PAUSE},          {"ScrollLock", VK_SCROLL},
      {"CapsLock", VK_CAPITAL},    {"NumLock", VK_NUMLOCK},       {"ContextMenu", VK_APPS},
      {"NumpadAdd", VK_ADD},       {"NumpadSubtract", VK_SUBTRACT}, {"NumpadMultiply", VK_MULTIPLY},
      {"NumpadDivide", VK_DIVIDE}, {"NumpadDecimal", VK_DECIMAL}, {"Minus", VK_OEM_MINUS},
      {"Equal", VK_OEM_PLUS},      {"BracketLeft", VK_OEM_4},     {"BracketRight", VK_OEM_6},
      {"Backslash", VK_OEM_5},     {"Semicolon", VK_OEM_1},       {"Quote", VK_OEM_7},
      {"Backquote", VK_OEM_3},     {"Comma", VK_OEM_COMMA},       {"Period", VK_OEM_PERIOD},
      {"Slash", VK_OEM_2},
  };
  return keys;
}

}  // namespace

UINT virtual_key_for(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    // Virtual-key codes for letters and digits equal the uppercase ASCII codes, so "g" gives the
    // code of 'G'.
    if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
    // Punctuation sits where the user's keyboard layout puts it.
    const SHORT scan = ::VkKeyScanW(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    // A result of -1, or a low byte of 0xFF, means no key on this layout types the character.
    if (scan != -1 && (scan & 0xFF) != 0xFF) return static_cast<UINT>(scan & 0xFF);
    return 0;
  }
  // "F1" through "F24": "F5" gives VK_F1 + 4, while "F0", "F25" and "F1x" give 0.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
      if (key[i] < '0' || key[i] > '9') return 0;
      n = n * 10 + (key[i] - '0');
    }
    return n >= 1 && n <= 24 ? static_cast<UINT>(VK_F1 + n - 1) : 0;
  }
  // Exactly "Numpad0" through "Numpad9"; longer names such as "NumpadAdd" go to the table.
  if (key.size() == 7 && key.rfind("Numpad", 0) == 0 && key[6] >= '0' && key[6] <= '9') {
    return static_cast<UINT>(VK_NUMPAD0 + (key[6] - '0'));
  }
  const auto& keys = named_keys();
  auto it = keys.find(key);
  return it == keys.end() ? 0 : it->second;
}

WindowsShortcuts::~WindowsShortcuts() {
  (void)unregister_all();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void WindowsShortcuts::set_handler(Handler handler) { handler_ = std::move(handler); }

LRESULT CALLBACK WindowsShortcuts::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<WindowsShortcuts*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // self is null until SetWindowLongPtrW runs after creation; until then messages get default
  // handling.
  if (self != nullptr && msg == WM_HOTKEY) {
    self->on_hotkey(static_cast<int>(wp));
    return 0;
  }
  if (self != nullptr && msg == WM_TIMER && wp == WATCH_TIMER) {
    self->on_watch();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void WindowsShortcuts::on_hotkey(int id) {
  // While one press is tracked, every WM_HOTKEY, from this binding or another, is ignored until
  // the release.
  if (held_) return;  // still held: a repeat, not a new press
  for (const Binding& b : bindings_) {
    if (b.id != id) continue;
    // The binding is copied, so the key being watched does not depend on bindings_.
    held_ = b;
    ::SetTimer(window_, WATCH_TIMER, WATCH_INTERVAL_MS, nullptr);
    if (handler_) handler_(b.hotkey, platform::ShortcutState::Pressed);
    return;
  }
}

void WindowsShortcuts::on_watch() {
  if (!held_) {
    ::KillTimer(window_, WATCH_TIMER);
    return;
  }
  // The high bit of GetAsyncKeyState means the key is down now; only the main key is watched, not
  // the modifiers.
  if ((::GetAsyncKeyState(static_cast<int>(held_->key)) & 0x8000) != 0) return;
  ::KillTimer(window_, WATCH_TIMER);
  const platform::Hotkey hotkey = held_->hotkey;
  // held_ is cleared before the handler runs, so a handler that registers hotkeys or sees a new
  // press finds no press being tracked.
  held_.reset();
  if (handler_) handler_(hotkey, platform::ShortcutState::Released);
}

Status WindowsShortcuts::register_hotkey(const platform::Hotkey& hotkey) {
  const UINT key = virtual_key_for(hotkey.key);
  // The key is checked first, so an unknown key creates no window.
  if (key == 0) return make_error("this key has no Windows key code");
  if (window_ == nullptr) {
    if (Status s = register_window_class(WINDOW_CLASS, window_proc, "shortcut"); !s) return s;
    // An HWND_MESSAGE parent makes the window message-only: it is never shown.
    window_ = ::CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                                nullptr);
    if (window_ == nullptr) {
      return make_error("the shortcut window could not be created: " + windows_error_text(::GetLastError()));
    }
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  } else if (::GetWindowThreadProcessId(window_, nullptr) != ::GetCurrentThreadId()) {
    // Windows ties a hotkey to a window of the calling thread.
    return make_error("shortcuts are registered on the user-interface thread only");
  }
  // MOD_NOREPEAT stops WM_HOTKEY from repeating while the keys are held.
  UINT modifiers = MOD_NOREPEAT;
  if (hotkey.ctrl) modifiers |= MOD_CONTROL;
  if (hotkey.alt) modifiers |= MOD_ALT;
  if (hotkey.shift) modifiers |= MOD_SHIFT;
  if (hotkey.super) modifiers |= MOD_WIN;
  // next_id_ rises only after a successful registration, so a failed attempt leaves it for the
  // next one.
  const int id = next_id_;
  if (!::RegisterHotKey(window_, id, modifiers, key)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HOTKEY_ALREADY_REGISTERED) return make_error("another program already uses this shortcut");
    return make_error(windows_error_text(code));
  }
  ++next_id_;
  bindings_.push_back(Binding{id, key, hotkey});
  return {};
}

// The window stays for later registrations, and next_id_ is not reset, so ids are never reused.
Status WindowsShortcuts::unregister_all() {
  held_.reset();
  if (window_ != nullptr) ::KillTimer(window_, WATCH_TIMER);
  for (const Binding& b : bindings_) ::UnregisterHotKey(window_, b.id);
  bindings_.clear();
  return {};
}

}  // namespace kavelo::win_backend
