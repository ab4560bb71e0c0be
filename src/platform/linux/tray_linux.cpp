#include "platform/linux/tray_linux.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
// Xlib's Status macro would shadow ours.
#undef Status

#include <cstdlib>
#include <fstream>

namespace kavelo::linux_platform {

namespace {

struct ItemData {
  LinuxTray::MenuHandler* on_menu;
  std::string id;
};

bool status_notifier_host_running() {
  // Without a session bus there is no StatusNotifier host; asking GIO for the
  // bus then would try to start one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  bool owned = false;
  if (reply) {
    gboolean b = FALSE;
    g_variant_get(reply, "(b)", &b);
    owned = b;
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

bool xembed_tray_running() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  Atom selection = XInternAtom(x, name.c_str(), False);
  return XGetSelectionOwner(x, selection) != None;
}

}  // namespace

LinuxTray::LinuxTray(std::filesystem::path icon_dir) : icon_dir_(std::move(icon_dir)) {}

bool LinuxTray::host_available() { return xembed_tray_running() || status_notifier_host_running(); }

Status LinuxTray::create(const platform::TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) {
  on_menu_ = std::move(on_menu);
  on_icon_ = std::move(on_icon);

  // The icon goes by its file's absolute path. (An icon-theme folder would do
  // too, but the library's fallback to the old system tray then reads past
  // the end of the theme's search path.)
  std::string icon_name;
  if (!config.icon_png.empty() && !icon_dir_.empty()) {
    g_mkdir_with_parents(icon_dir_.c_str(), 0700);
    auto file = icon_dir_ / (config.id + "-tray.png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(config.icon_png.data()), static_cast<std::streamsize>(config.icon_png.size()));
    if (out) icon_name = file.string();
  }

  AppIndicator* indicator =
      app_indicator_new(config.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return make_error("the tray icon could not be made");
  if (!icon_name.empty()) app_indicator_set_icon_full(indicator, icon_name.c_str(), config.tooltip.c_str());
  app_indicator_set_title(indicator, config.tooltip.c_str());

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const auto& item : config.menu) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case platform::TrayItem::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case platform::TrayItem::Kind::Check:
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case platform::TrayItem::Kind::Plain:
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        break;
    }
    if (!widget) return make_error("a tray menu item could not be made");
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind != platform::TrayItem::Kind::Separator) {
      // Connected after the check mark is set, so building sends no event.
      auto* data = new ItemData{&on_menu_, item.id};
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
            auto* d = static_cast<ItemData*>(p);
            if (*d->on_menu) (*d->on_menu)(d->id);
          }),
          data, [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags(0));
    }
    if (item.id == "show") show_item = widget;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    gtk_widget_show(widget);
  }
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // Indicators open their menu on a left click and report no click of their
  // own; the middle click opens the main window in its place.
  if (show_item) app_indicator_set_secondary_activate_target(indicator, show_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  indicator_ = indicator;  // kept until the process ends
  return {};
}

}  // namespace kavelo::linux_platform
