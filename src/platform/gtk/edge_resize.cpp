/*
 * Lets the user resize a window by dragging the border of its content widget. Motion and press
 * handlers both ask the same hit test for the edge under the pointer, so the cursor shown matches
 * the drag that a press would start. A handler that finds an edge consumes the event; otherwise
 * the event goes on to the page. A mark stored on the widget records whether the resize cursor is
 * set.
 */
#include "platform/gtk/edge_resize.hpp"

namespace kestrine::gtk {

namespace {

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

// A maximized or fixed-size window has no edge to grab. The type check is needed because GTK
// returns the topmost widget even when it is not a window.
std::optional<GdkWindowEdge> grabbable_edge(GtkWidget* content, double x, double y) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(content);
    if (!GTK_IS_WINDOW(toplevel) || gtk_window_is_maximized(GTK_WINDOW(toplevel)) ||
        !gtk_window_get_resizable(GTK_WINDOW(toplevel)))
        return std::nullopt;
    return edge_at(x, y, gtk_widget_get_allocated_width(content), gtk_widget_get_allocated_height(content));
}

// On an edge the pointer shows the resize cursor and the page does not see it;
// elsewhere the page keeps the pointer (and sets its own cursor).
gboolean on_motion(GtkWidget* content, GdkEventMotion* event, gpointer) {
    auto edge = grabbable_edge(content, event->x, event->y);
    GdkWindow* surface = gtk_widget_get_window(content);
    if (!edge) {
        // The cursor is reset once, on leaving the edge. Resetting it on every motion would keep
        // wiping the cursor the page has set.
        if (g_object_get_data(G_OBJECT(content), "kestrine-edge-cursor")) {
            gdk_window_set_cursor(surface, nullptr);
            g_object_set_data(G_OBJECT(content), "kestrine-edge-cursor", nullptr);
        }
        return FALSE;
    }
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(content), cursor_name(*edge));
    gdk_window_set_cursor(surface, cursor);
    // The window holds its own reference. The cursor is null when the name cannot be loaded, and
    // the window then uses its default.
    if (cursor) g_object_unref(cursor);
    g_object_set_data(G_OBJECT(content), "kestrine-edge-cursor", GINT_TO_POINTER(1));
    return TRUE;
}

gboolean on_press(GtkWidget* content, GdkEventButton* event, gpointer) {
    // GTK reports double and triple clicks as further event types; those and other buttons go to
    // the page.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    auto edge = grabbable_edge(content, event->x, event->y);
    if (!edge) return FALSE;
    // The window manager takes over the drag, and needs root coordinates because the widget may
    // move under the pointer.
    gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(content)), *edge, event->button,
                                 static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
    return TRUE;
}

}  // namespace

// Points outside the widget hit nothing. With width 800 and border 6, x from 0 to 5 is west and x
// from 794 is east, while 793 is neither.
std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height, int border) {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    bool west = x < border, east = x >= width - border;
    bool north = y < border, south = y >= height - border;
    // Corners come first, since a corner point also satisfies both single-edge tests. If the
    // widget is narrower than two borders, west and east can both hold, and west wins.
    if (north && west) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (north && east) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (south && west) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (south && east) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (north) return GDK_WINDOW_EDGE_NORTH;
    if (south) return GDK_WINDOW_EDGE_SOUTH;
    if (west) return GDK_WINDOW_EDGE_WEST;
    if (east) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

void enable_edge_resize(GtkWidget* content) {
    // Asks GDK to deliver these events to the widget, which otherwise might not receive them.
    gtk_widget_add_events(content, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    // Connected before the web view's own handlers run (they are the class handlers).
    g_signal_connect(content, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), nullptr);
}

}  // namespace kestrine::gtk
