// The real tray icon on a private session bus and Xvfb, with a stand-in
// StatusNotifier watcher that comes and goes as a desktop's panel would:
//  - whether a tray host is there follows the watcher, and asking sends
//    nothing on the session bus (closing the main window asks each time);
//  - the item answers its ToolTip property, alone and in GetAll, with the
//    tooltip text, beside its Title;
//  - without a watcher, the fallback icon of the old system tray carries the
//    tooltip;
//  - on the way out, remove() tells the host to hide the item.
// Exit code 0 when every check holds.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "backends/linux/tray_linux.h"

using namespace kavelo;

namespace {

constexpr const char* TOOLTIP = "Kavelo \u2014 Ctrl+Alt+G captures the view you're working in";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

std::vector<std::string> failures;
void expect(bool ok, const std::string& what) {
  if (!ok) {
    failures.push_back(what);
    std::cerr << "FAIL: " << what << "\n";
  }
}

// Runs the main loop until `done` holds, for up to 15 s.
bool wait_for(const std::function<bool()>& done) {
  gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// The tooltip of the old system tray's icon window, if one exists.
std::string fallback_tooltip() {
  std::string text;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(w->data), "GtkTrayIcon") != 0) continue;
    if (gchar* t = gtk_widget_get_tooltip_text(GTK_WIDGET(w->data))) {
      text = t;
      g_free(t);
    }
  }
  g_list_free(windows);
  return text;
}

struct Watcher {
  GDBusConnection* bus = nullptr;
  guint owner = 0;
  std::string item_sender;
  std::string item_path;
};

// A Properties call on the item from the watcher's connection, as a host
// makes it; the main loop keeps running meanwhile (the item answers there).
GVariant* item_call(Watcher& w, const char* method, GVariant* args) {
  struct Out {
    GVariant* value = nullptr;
    bool done = false;
  } out;
  g_dbus_connection_call(
      w.bus, w.item_sender.c_str(), w.item_path.c_str(), "org.freedesktop.DBus.Properties", method, args, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        auto* o = static_cast<Out*>(p);
        GError* error = nullptr;
        o->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (error) {
          std::cerr << "item call failed: " << error->message << "\n";
          g_error_free(error);
        }
        o->done = true;
      },
      &out);
  wait_for([&] { return out.done; });
  return out.value;
}

std::string item_status(Watcher& w) {
  GVariant* got = item_call(w, "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Status"));
  GVariant* inner = nullptr;
  if (got) g_variant_get(got, "(v)", &inner);
  std::string status = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(inner, nullptr)
                           : "<not a status>";
  if (inner) g_variant_unref(inner);
  if (got) g_variant_unref(got);
  return status;
}

std::string tooltip_title(GVariant* tooltip) {
  if (!tooltip || !g_variant_is_of_type(tooltip, G_VARIANT_TYPE("(sa(iiay)ss)"))) return "<not a tooltip>";
  GVariant* title = g_variant_get_child_value(tooltip, 2);
  std::string t = g_variant_get_string(title, nullptr);
  g_variant_unref(title);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tray_harness <icon folder>\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    std::cerr << "no session bus\n";
    return 1;
  }
  // Every message the program sends on the session bus.
  std::atomic<int> sent{0};
  g_dbus_connection_add_filter(
      bus,
      [](GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer p) -> GDBusMessage* {
        if (!incoming) ++*static_cast<std::atomic<int>*>(p);
        return m;
      },
      &sent, nullptr);

  linux_backend::LinuxTray tray{std::filesystem::path(argv[1])};
  platform::TrayConfig config;
  config.id = "kavelo";
  config.tooltip = TOOLTIP;
  config.menu = {{platform::TrayItem::Kind::Plain, "quit", "Quit Kavelo"}};
  if (auto made = tray.create(config, [](std::string_view) {}, [](platform::TrayIconEvent) {}); !made) {
    std::cerr << "no tray: " << made.error_text() << "\n";
    return 1;
  }

  // Asks twenty times, as twenty closes would; nothing may go on the bus.
  auto host_now = [&](const char* when) {
    int before = sent.load();
    bool first = tray.host_available();
    for (int i = 0; i < 19; ++i) expect(tray.host_available() == first, std::string(when) + ": the answer changed");
    expect(sent.load() == before, std::string(when) + ": asking for the tray host sent " +
                                      std::to_string(sent.load() - before) + " messages on the session bus");
    return first;
  };

  // 1. No watcher, no old system tray: no host.
  expect(wait_for([&] { return !tray.host_available(); }), "no watcher: a tray host was reported");
  expect(!host_now("no watcher"), "no watcher: a tray host was reported");
  expect(wait_for([] { return fallback_tooltip() == TOOLTIP; }),
         "the old system tray's icon has the tooltip \"" + fallback_tooltip() + "\"");

  // 2. A watcher appears: the item registers with it and a host is reported.
  Watcher w;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  w.bus = g_dbus_connection_new_for_address_sync(
      address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
         GDBusMethodInvocation* invocation, gpointer p) {
        auto* w = static_cast<Watcher*>(p);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          w->item_sender = sender;
          w->item_path = service[0] == '/' ? service : "/StatusNotifierItem";
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
         gpointer p) -> GVariant* {
        auto* w = static_cast<Watcher*>(p);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        std::string item = w->item_sender + w->item_path;
        const gchar* items[] = {item.c_str(), nullptr};
        return g_variant_new_strv(w->item_sender.empty() ? nullptr : items, w->item_sender.empty() ? 0 : 1);
      },
      nullptr,
      {}};
  g_dbus_connection_register_object(w.bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, &w, nullptr,
                                    nullptr);
  w.owner = g_bus_own_name_on_connection(w.bus, WATCHER_NAME, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                         nullptr, nullptr);
  expect(wait_for([&] { return tray.host_available(); }), "a watcher appeared: no tray host reported");
  expect(host_now("with a watcher"), "with a watcher: no tray host reported");
  expect(wait_for([&] { return !w.item_sender.empty(); }), "the item did not register with the watcher");

  // 3. The host reads the tooltip, alone and with every property.
  if (!w.item_sender.empty()) {
    GVariant* got = item_call(w, "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
    GVariant* inner = nullptr;
    if (got) g_variant_get(got, "(v)", &inner);
    expect(tooltip_title(inner) == TOOLTIP, "Get ToolTip gave \"" + tooltip_title(inner) + "\"");
    if (inner) g_variant_unref(inner);
    if (got) g_variant_unref(got);

    GVariant* all = item_call(w, "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    GVariant* props = all ? g_variant_get_child_value(all, 0) : nullptr;
    GVariant* tip = props ? g_variant_lookup_value(props, "ToolTip", nullptr) : nullptr;
    GVariant* title = props ? g_variant_lookup_value(props, "Title", G_VARIANT_TYPE_STRING) : nullptr;
    GVariant* id = props ? g_variant_lookup_value(props, "Id", G_VARIANT_TYPE_STRING) : nullptr;
    expect(tooltip_title(tip) == TOOLTIP, "GetAll ToolTip gave \"" + tooltip_title(tip) + "\"");
    expect(title && std::string(g_variant_get_string(title, nullptr)) == TOOLTIP, "GetAll lost or changed Title");
    expect(id && std::string(g_variant_get_string(id, nullptr)) == "kavelo", "GetAll lost or changed Id");
    for (GVariant* v : {tip, title, id, props, all}) {
      if (v) g_variant_unref(v);
    }

    // On the way out the item turns passive, which hosts hide.
    expect(item_status(w) == "Active", "the item's Status is " + item_status(w) + " before remove()");
    tray.remove();
    expect(wait_for([&] { return item_status(w) == "Passive"; }),
           "after remove() the item's Status is " + item_status(w));
  }

  // 4. The watcher goes away (the panel quits): no host any more.
  g_bus_unown_name(w.owner);
  expect(wait_for([&] { return !tray.host_available(); }), "the watcher left: a tray host is still reported");
  expect(!host_now("after the watcher left"), "after the watcher left: a tray host is still reported");

  g_dbus_node_info_unref(node);
  std::cout << (failures.empty() ? "PASS" : "FAILED") << std::endl;
  return failures.empty() ? 0 : 1;
}
