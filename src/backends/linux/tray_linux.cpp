#include "backends/linux/tray_linux.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
// Xlib's Status macro would shadow ours.
#undef Status

#include <cstdlib>
#include <fstream>

#include "backends/linux/tray_tooltip_linux.h"

namespace kavelo::linux_backend {

namespace {

struct ItemData {
  LinuxTray::MenuHandler* on_menu;
  std::string id;
};

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

// The library's fallback icon in the old system tray gets a title only;
// this subclass gives it the tooltip too (the indicator's title holds it).
GtkStatusIcon* fallback_with_tooltip(AppIndicator* indicator) {
  auto* parent = static_cast<AppIndicatorClass*>(g_type_class_peek_parent(G_OBJECT_GET_CLASS(indicator)));
  GtkStatusIcon* icon = parent->fallback ? parent->fallback(indicator) : nullptr;
  const char* title = app_indicator_get_title(indicator);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (icon && title) gtk_status_icon_set_tooltip_text(icon, title);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return icon;
}

GType indicator_type() {
  static const GType type = g_type_register_static_simple(
      APP_INDICATOR_TYPE, "KaveloTrayIndicator", sizeof(AppIndicatorClass),
      [](gpointer klass, gpointer) { static_cast<AppIndicatorClass*>(klass)->fallback = fallback_with_tooltip; },
      sizeof(AppIndicator), nullptr, GTypeFlags(0));
  return type;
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

LinuxTray::~LinuxTray() {
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (bus_) {
    if (tooltip_filter_) g_dbus_connection_remove_filter(G_DBUS_CONNECTION(bus_), tooltip_filter_);
    g_object_unref(bus_);
  }
}

bool LinuxTray::host_available() {
  if (watch_id_ && (!watcher_known_ || watcher_present_)) return true;
  return xembed_tray_running();
}

void LinuxTray::remove() {
  if (indicator_) app_indicator_set_status(static_cast<AppIndicator*>(indicator_), APP_INDICATOR_STATUS_PASSIVE);
}

Status LinuxTray::create(const platform::TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) {
  on_menu_ = std::move(on_menu);
  on_icon_ = std::move(on_icon);

  // Without a session bus there is no StatusNotifier host; asking GIO for the
  // bus then would try to start one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus_ && address && *address) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ && !watch_id_) {
    auto* bus = G_DBUS_CONNECTION(bus_);
    // Hosts read the tooltip from the item's ToolTip property.
    tooltip_filter_ = serve_status_notifier_tooltip(bus, config.tooltip);
    watch_id_ = g_bus_watch_name_on_connection(
        bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<LinuxTray*>(self)->watcher_known_ = true;
          static_cast<LinuxTray*>(self)->watcher_present_ = true;
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<LinuxTray*>(self)->watcher_known_ = true;
          static_cast<LinuxTray*>(self)->watcher_present_ = false;
        },
        this, nullptr);
  }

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

  auto* indicator = static_cast<AppIndicator*>(g_object_new(indicator_type(), "id", config.id.c_str(), "category",
                                                             "ApplicationStatus", "icon-name", icon_name.c_str(),
                                                             "title", config.tooltip.c_str(), nullptr));
  if (!indicator) return make_error("the tray icon could not be made");
  if (!icon_name.empty()) app_indicator_set_icon_full(indicator, icon_name.c_str(), config.tooltip.c_str());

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

}  // namespace kavelo::linux_backend
