/*
 * Adds a GDBus connection filter that supplies the StatusNotifierItem ToolTip property beside the
 * indicator library. On incoming Properties calls to an item path, a Get of ToolTip is answered
 * here and dropped, while each GetAll is remembered by sender and serial. On the outgoing side,
 * the method return whose destination and reply serial match a remembered GetAll is replaced by a
 * copy whose property dictionary keeps every entry but ToolTip and adds ToolTip with the text. The
 * state lives as the filter's data until the filter is removed.
 */
#include "backends/linux/tray_tooltip_linux.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace kavelo::linux_backend {

namespace {

// Item objects are paths of exactly one segment below this prefix.
constexpr std::string_view ITEM_PATH_PREFIX = "/org/ayatana/NotificationItem/";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";

// The text is fixed at creation; the mutex guards pending, which the incoming and outgoing runs of
// the filter both touch.
struct TooltipFilter {
  std::string text;
  std::mutex mutex;
  // GetAll calls on the item waiting for the library's reply: (caller, serial).
  std::set<std::pair<std::string, std::uint32_t>> pending;
};

// (icon name, icon pixmaps, title, description)
GVariant* tooltip_value(const std::string& text) {
  // Only the title carries text; icon name and description are empty strings.
  return g_variant_new("(sa(iiay)ss)", "", nullptr, text.c_str(), "");
}

// "/org/ayatana/NotificationItem/kavelo" matches; the bare prefix and ".../NotificationItem/a/b"
// do not.
bool is_item_path(const char* path) {
  if (!path) return false;
  std::string_view p(path);
  return p.size() > ITEM_PATH_PREFIX.size() && p.substr(0, ITEM_PATH_PREFIX.size()) == ITEM_PATH_PREFIX &&
         p.find('/', ITEM_PATH_PREFIX.size()) == std::string_view::npos;
}

// The interface name and, for Get, the property name of a Properties call.
std::pair<std::string, std::string> property_call_args(GDBusMessage* message) {
  // Get's body is (interface, property) and GetAll's is (interface); any other shape gives two
  // empty strings, which match no interface.
  GVariant* body = g_dbus_message_get_body(message);
  if (!body) return {};
  if (g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
    const char* iface = nullptr;
    const char* name = nullptr;
    g_variant_get(body, "(&s&s)", &iface, &name);
    return {iface, name};
  }
  if (g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
    const char* iface = nullptr;
    g_variant_get(body, "(&s)", &iface);
    return {iface, ""};
  }
  return {};
}

// Runs on the connection's worker thread.
GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
  auto* f = static_cast<TooltipFilter*>(data);
  GDBusMessageType type = g_dbus_message_get_message_type(message);
  if (incoming) {
    // Anything but a Properties method call on an item path passes unchanged.
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL || g_strcmp0(g_dbus_message_get_interface(message), PROPERTIES_INTERFACE) != 0 ||
        !is_item_path(g_dbus_message_get_path(message))) {
      return message;
    }
    auto [iface, name] = property_call_args(message);
    if (iface != ITEM_INTERFACE) return message;
    const char* member = g_dbus_message_get_member(message);
    // The filter owns the message it is handed, so after replying it unrefs it and returns null to
    // drop the call.
    if (g_strcmp0(member, "Get") == 0 && name == "ToolTip") {
      GDBusMessage* reply = g_dbus_message_new_method_reply(message);
      g_dbus_message_set_body(reply, g_variant_new("(v)", tooltip_value(f->text)));
      g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      g_object_unref(reply);
      g_object_unref(message);
      return nullptr;  // answered here; the library would refuse the name
    }
    // A GetAll is remembered so its reply, sent later by the library, can be found on the way out;
    // a call with no sender could not be matched.
    if (g_strcmp0(member, "GetAll") == 0 && g_dbus_message_get_sender(message)) {
      std::lock_guard lock(f->mutex);
      f->pending.emplace(g_dbus_message_get_sender(message), g_dbus_message_get_serial(message));
    }
    return message;
  }
  // Outgoing: only method returns with a destination can answer a remembered GetAll.
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || !g_dbus_message_get_destination(message)) return message;
  {
    std::lock_guard lock(f->mutex);
    auto it = f->pending.find({g_dbus_message_get_destination(message), g_dbus_message_get_reply_serial(message)});
    if (it == f->pending.end()) return message;
    // Each remembered call is matched once, then erased.
    f->pending.erase(it);
  }
  GVariant* body = g_dbus_message_get_body(message);
  // A return whose body is not one dictionary passes unchanged.
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) return message;
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
  GVariant* properties = g_variant_get_child_value(body, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const char* key = nullptr;
  GVariant* value = nullptr;
  // Any ToolTip the library sent is skipped, so the rebuilt dictionary holds exactly one, ours.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (g_strcmp0(key, "ToolTip") != 0) g_variant_builder_add(&all, "{sv}", key, value);
    g_variant_unref(value);
  }
  g_variant_unref(properties);
  g_variant_builder_add(&all, "{sv}", "ToolTip", tooltip_value(f->text));
  GError* error = nullptr;
  // An outgoing message handed to a filter is locked, so the new body goes on a copy that takes
  // its place.
  GDBusMessage* copy = g_dbus_message_copy(message, &error);
  if (!copy) {
    g_clear_error(&error);
    return message;
  }
  g_dbus_message_set_body(copy, g_variant_new("(a{sv})", &all));
  g_object_unref(message);
  return copy;
}

}  // namespace

guint serve_status_notifier_tooltip(GDBusConnection* bus, const std::string& text) {
  // The destroy notify deletes this when the filter is removed or the connection goes.
  auto* f = new TooltipFilter;
  f->text = text;
  return g_dbus_connection_add_filter(bus, filter, f, [](gpointer p) { delete static_cast<TooltipFilter*>(p); });
}

}  // namespace kavelo::linux_backend
