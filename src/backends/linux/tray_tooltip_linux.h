#pragma once
// The StatusNotifierItem `ToolTip` property for the indicator's object. The
// indicator library exports the item's other properties but not this one,
// which hosts read for the text shown on hover; a filter on the session
// connection answers it beside the library.
#include <gio/gio.h>

#include <string>

namespace kavelo::linux_backend {

// Answers Get and completes GetAll of org.kde.StatusNotifierItem on the
// indicator objects ("/org/ayatana/NotificationItem/<id>") of `bus` with a
// tooltip whose title is `text`. Returns the filter's id, for
// g_dbus_connection_remove_filter.
guint serve_status_notifier_tooltip(GDBusConnection* bus, const std::string& text);

}  // namespace kavelo::linux_backend
