/*
 * Puts an icon with a popup menu in the notification area. create builds the menu from the
 * configuration, giving each item that is not a separator a command number equal to its 1-based
 * position in command_items_. It then creates a hidden window for the icon's callbacks, registers
 * for TaskbarCreated so the icon comes back after Explorer restarts, and adds the icon using
 * protocol version 4. Menu choices come back from TrackPopupMenuEx or as WM_COMMAND, and
 * item_for_command turns them into item ids for on_menu_.
 */
#include "backends/windows/tray_win.h"

#include <shellapi.h>

#include <cwchar>

#include "base/win_text.h"
#include "backends/windows/window_class_win.h"

namespace kavelo::win_backend {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"KaveloTray";

// The icon: the program's own icon group when it has one, else the PNG of
// the configuration, else none.
HICON load_icon(const std::vector<std::uint8_t>& png, bool& owned) {
  // The icon is loaded at the system's small-icon size.
  const int cx = ::GetSystemMetrics(SM_CXSMICON), cy = ::GetSystemMetrics(SM_CYSMICON);
  owned = false;
  // owned tells the destructor whether to call DestroyIcon; only the PNG path sets it.
  if (HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON_RESOURCE),
                                                   IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR))) {
    return icon;
  }
  if (png.empty()) return nullptr;
  // The PNG bytes are read as icon resource data (TRUE selects an icon rather than a cursor).
  HICON icon = ::CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE,
                                          0x00030000, cx, cy, LR_DEFAULTCOLOR);
  owned = icon != nullptr;
  return icon;
}

}  // namespace

WindowsTray::~WindowsTray() {
  remove();
  if (menu_ != nullptr) ::DestroyMenu(menu_);
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (icon_ != nullptr && own_icon_) ::DestroyIcon(icon_);
}

// A window of the taskbar's class means there is a host to show the icon.
bool WindowsTray::host_available() { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

std::string WindowsTray::item_for_command(UINT command) const {
  // 0 means no choice was made. The second menu item that is not a separator has command 2, which
  // reads command_items_[1].
  if (command == 0 || command > command_items_.size()) return {};
  return command_items_[command - 1];
}

LRESULT CALLBACK WindowsTray::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<WindowsTray*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self != nullptr) {
    if (msg == CALLBACK_MESSAGE) {
      self->on_icon_message(lp, wp);
      return 0;
    }
    // Without the non-zero test, a failed registration would make every WM_NULL (message 0) add
    // the icon again.
    if (msg == self->taskbar_created_ && self->taskbar_created_ != 0) {
      // Explorer started again with an empty tray.
      self->added_ = false;
      self->add_icon();
      return 0;
    }
    // A high word of 0 marks a command from a menu.
    if (msg == WM_COMMAND && HIWORD(wp) == 0) {
      const std::string item = self->item_for_command(LOWORD(wp));
      if (!item.empty() && self->on_menu_) self->on_menu_(item);
      return 0;
    }
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void WindowsTray::on_icon_message(LPARAM lp, WPARAM wp) {
  // Version 4 of the icon protocol: the event in the low word, the anchor
  // point in the message's other parameter.
  const UINT event = LOWORD(lp);
  if (event == WM_CONTEXTMENU) {
    if (on_icon_) on_icon_(platform::TrayIconEvent::Other);
    // wp packs the anchor's screen coordinates as signed 16-bit values; the casts to short keep
    // negative positions on monitors to the left of or above the primary one.
    show_menu(static_cast<short>(LOWORD(wp)), static_cast<short>(HIWORD(wp)));
    return;
  }
  // Only a left-button release is told apart; everything else, mouse moves included, is reported
  // as Other.
  if (on_icon_) on_icon_(event == WM_LBUTTONUP ? platform::TrayIconEvent::LeftClickUp : platform::TrayIconEvent::Other);
}

void WindowsTray::show_menu(int x, int y) {
  if (menu_ == nullptr) return;
  // The menu closes when the user clicks elsewhere only while this window is
  // in front.
  ::SetForegroundWindow(window_);
  const UINT command = static_cast<UINT>(::TrackPopupMenuEx(
      menu_, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN, x, y, window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  // With TPM_RETURNCMD, 0 means the menu was dismissed without a choice.
  if (command == 0) return;
  const std::string item = item_for_command(command);
  if (!item.empty() && on_menu_) on_menu_(item);
}

bool WindowsTray::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = ICON_ID;
  // NIF_ICON is set only when an icon was loaded. Under version 4, NIF_SHOWTIP is needed for the
  // standard tooltip to appear.
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ != nullptr ? NIF_ICON : 0);
  data.uCallbackMessage = CALLBACK_MESSAGE;
  data.hIcon = icon_;
  // At most size - 1 characters are copied and the last element stays zero from data{}, so a long
  // tooltip is cut short but stays terminated.
  std::wcsncpy(data.szTip, tooltip_.c_str(), sizeof data.szTip / sizeof data.szTip[0] - 1);
  // On failure added_ stays false, so remove() does nothing.
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) return false;
  // Version 4 sends the events in the form on_icon_message decodes.
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  added_ = true;
  return true;
}

void WindowsTray::remove() {
  if (!added_ || window_ == nullptr) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = ICON_ID;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

Status WindowsTray::create(const platform::TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) {
  // create runs once per object.
  if (window_ != nullptr) return make_error("the tray icon exists already");
  on_menu_ = std::move(on_menu);
  on_icon_ = std::move(on_icon);
  tooltip_ = wide_from_utf8(config.tooltip);

  menu_ = ::CreatePopupMenu();
  if (menu_ == nullptr) return make_error("the tray menu could not be created: " + windows_error_text(::GetLastError()));
  for (const platform::TrayItem& item : config.menu) {
    BOOL ok = TRUE;
    if (item.kind == platform::TrayItem::Kind::Separator) {
      ok = ::AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    } else {
      // The command number is the list's size after the push, so the first item gets 1 and never
      // clashes with 0, which means no choice.
      command_items_.push_back(item.id);
      UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
      if (item.kind == platform::TrayItem::Kind::Check) flags |= item.checked ? MF_CHECKED : MF_UNCHECKED;
      const std::wstring text = wide_from_utf8(item.text);
      ok = ::AppendMenuW(menu_, flags, command_items_.size(), text.c_str());
    }
    // On failure, the menu built so far stays for the destructor.
    if (!ok) return make_error("the tray menu item \"" + item.text + "\" could not be added");
  }

  if (Status s = register_window_class(WINDOW_CLASS, window_proc, "tray"); !s) return s;
  // The window is not message-only, so it hears the broadcast TaskbarCreated and can come to the
  // foreground for the menu; WS_EX_TOOLWINDOW keeps it off the taskbar.
  window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"Kavelo tray", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    return make_error("the tray window could not be created: " + windows_error_text(::GetLastError()));
  }
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Registering the same name returns the same message number that Explorer broadcasts when it
  // starts.
  taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  // A program running elevated hears the broadcast only when it lets it in.
  if (taskbar_created_ != 0) ::ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);

  // The icon is loaded only after the window exists, so add_icon has both.
  icon_ = load_icon(config.icon_png, own_icon_);
  if (!add_icon()) return make_error("the tray icon could not be added: " + windows_error_text(::GetLastError()));
  return {};
}

}  // namespace kavelo::win_backend
