#pragma once
// Resizing a window without decorations from its edges: a press within a few
// pixels of an edge or corner starts the window manager's resize there.

#include <gtk/gtk.h>

#include <optional>

namespace kestrine::gtk {

// How far inside the window an edge can be grabbed, in logical pixels.
inline constexpr int resize_border = 6;

// The edge or corner under a point of a `width` by `height` area, if any.
std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height, int border = resize_border);

// Wires `content`, which fills its window, so that its edges resize the window
// (unless maximised). Presses away from the edges reach `content` unchanged.
void enable_edge_resize(GtkWidget* content);

}  // namespace kestrine::gtk
