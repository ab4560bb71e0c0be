/*
 * Lays eight invisible event boxes over a window's content in a GtkOverlay, one per edge and
 * corner, each remembering its edge and cursor name as object data. Realizing a box sets its
 * pointer shape, and a primary press on it starts the resize drag for its edge. A handler on the
 * window's state events hides all of them while the window is maximised or fullscreen and shows
 * them again otherwise.
 */
#include "backends/linux/resize_grips_linux.h"

#include <array>

namespace kavelo::linux_backend {

namespace {

// Thin enough to leave the page's own controls at its border alone.
constexpr int EDGE = 4;
// Corner grips are square and so reach further along each side than the EDGE-thick strips they
// overlap.
constexpr int CORNER = 10;

struct Grip {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  const char* cursor;
};

// Edges first, so the corners lie above them.
constexpr std::array<Grip, 8> GRIPS = {{
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
}};

bool is_corner(GdkWindowEdge e) {
  return e == GDK_WINDOW_EDGE_NORTH_WEST || e == GDK_WINDOW_EDGE_NORTH_EAST || e == GDK_WINDOW_EDGE_SOUTH_WEST ||
         e == GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

GtkWidget* add_resize_grips(GtkWindow* window, GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  std::array<GtkWidget*, GRIPS.size()> grips{};
  for (std::size_t i = 0; i < GRIPS.size(); ++i) {
    const Grip& g = GRIPS[i];
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_app_paintable(box, TRUE);  // draws nothing over the page
    gtk_widget_set_halign(box, g.halign);
    gtk_widget_set_valign(box, g.valign);
    bool corner = is_corner(g.edge);
    // A filled axis gets -1, leaving that dimension unrequested so the strip spans the window, and
    // the other axis is EDGE thick; a corner is CORNER by CORNER whatever its alignment.
    int w = corner ? CORNER : (g.halign == GTK_ALIGN_FILL ? -1 : EDGE);
    int h = corner ? CORNER : (g.valign == GTK_ALIGN_FILL ? -1 : EDGE);
    gtk_widget_set_size_request(box, w, h);
    g_object_set_data(G_OBJECT(box), "kavelo-edge", GINT_TO_POINTER(static_cast<int>(g.edge)));
    g_object_set_data(G_OBJECT(box), "kavelo-cursor", const_cast<char*>(g.cursor));
    // The cursor needs the box's GdkWindow, which exists only once the widget is realized; the
    // reference from gdk_cursor_new_from_name is dropped after the window has taken its own.
    g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       GdkWindow* gdk = gtk_widget_get_window(widget);
                       auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "kavelo-cursor"));
                       GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), name);
                       gdk_window_set_cursor(gdk, cursor);
                       if (cursor) g_object_unref(cursor);
                     }),
                     nullptr);
    g_signal_connect(box, "button-press-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* e, gpointer win) -> gboolean {
                       // Double and triple clicks arrive as other event types and are passed on,
                       // as are presses of other buttons.
                       if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_PRIMARY) return FALSE;
                       auto edge = static_cast<GdkWindowEdge>(
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "kavelo-edge")));
                       gtk_window_begin_resize_drag(GTK_WINDOW(win), edge, static_cast<gint>(e->button),
                                                    static_cast<gint>(e->x_root), static_cast<gint>(e->y_root),
                                                    e->time);
                       // Returning TRUE keeps the press from reaching the content beneath.
                       return TRUE;
                     }),
                     window);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    gtk_widget_show(box);
    grips[i] = box;
  }
  // A maximised window has nothing to resize from its edges.
  auto* list = new std::array<GtkWidget*, GRIPS.size()>(grips);
  // The grip list lives on the heap and is freed by the destroy notify when this handler is
  // disconnected, at the latest when the window is finalized.
  g_signal_connect_data(
      window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
        bool full = (e->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
        for (GtkWidget* box : *static_cast<std::array<GtkWidget*, GRIPS.size()>*>(data)) {
          gtk_widget_set_visible(box, !full);
        }
        // FALSE lets other window-state handlers still see the event.
        return FALSE;
      }),
      list, [](gpointer data, GClosure*) { delete static_cast<std::array<GtkWidget*, GRIPS.size()>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(overlay);
  return overlay;
}

}  // namespace kavelo::linux_backend
