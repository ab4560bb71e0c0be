#pragma once
// The tray icon with its menu of plain and check items.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kavelo::platform {

struct TrayItem {
  enum class Kind { Plain, Check, Separator };
  Kind kind = Kind::Plain;
  std::string id;
  std::string text;
  bool checked = false;
  bool enabled = true;
};

struct TrayConfig {
  std::string id;
  std::string tooltip;
  std::vector<std::uint8_t> icon_png;  // empty: no image
  std::vector<TrayItem> menu;
};

enum class TrayIconEvent {
  LeftClickUp,  // the release of a left click on the icon
  Other,
};

class Tray {
 public:
  virtual ~Tray() = default;
  using MenuHandler = std::function<void(std::string_view item_id)>;
  using IconHandler = std::function<void(TrayIconEvent)>;
  // Builds the icon and its menu; both handlers run on the user-interface thread.
  virtual Status create(const TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) = 0;
  // Whether the desktop shows tray icons at all; without a host the icon and
  // its menu cannot be reached. Asked on every close of the main window, on
  // the user-interface thread: answered from what the tray already knows.
  virtual bool host_available() { return true; }
  // Takes the icon away on the way out, before the process ends: a host may
  // otherwise keep showing an icon whose program is gone. Safe to call twice.
  virtual void remove() {}
};

}  // namespace kavelo::platform
