#pragma once
// The tray icon through Shell_NotifyIconW on a hidden window of the
// user-interface thread (a top-level one: only those hear Explorer's
// TaskbarCreated broadcast, after which the icon is added again). The menu
// opens on a right click; the release of a left click is reported.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/tray.h"

namespace kavelo::win_backend {

// The icon group of the program's resources that the tray shows.
inline constexpr int PROGRAM_ICON_RESOURCE = 32512;

class WindowsTray : public platform::Tray {
 public:
  WindowsTray() = default;
  ~WindowsTray() override;
  WindowsTray(const WindowsTray&) = delete;
  WindowsTray& operator=(const WindowsTray&) = delete;

  // Call on the user-interface thread.
  Status create(const platform::TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) override;
  bool host_available() override;

  // Removes the icon (the destructor does too). Explorer keeps an icon whose
  // program ended without this until the pointer passes over it.
  void remove() override;

  HWND window() const { return window_; }
  HMENU menu() const { return menu_; }
  static constexpr UINT ICON_ID = 1;
  static constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;
  // The menu item's id for a menu command, empty when there is none.
  std::string item_for_command(UINT command) const;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool add_icon();
  void on_icon_message(LPARAM lp, WPARAM wp);
  void show_menu(int x, int y);

  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  bool own_icon_ = false;
  std::wstring tooltip_;
  std::vector<std::string> command_items_;  // command n is item n - 1
  MenuHandler on_menu_;
  IconHandler on_icon_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
};

}  // namespace kavelo::win_backend
