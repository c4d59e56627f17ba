/*
 * Shows a tray icon with a menu through an app indicator, which takes its icon as a file path, so
 * the pixels are first written out as a PNG. The tray object owns that file, the menu and the
 * indicator, and its destructor releases all three. Signal handlers get the raw tray pointer,
 * which stays valid when the unique_ptr is moved, because the object itself doesn't move.
 */
#include "platform/gtk/gtk_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>

namespace kestrine::gtk {

namespace {

Result<std::filesystem::path> write_icon(const TraySpec& spec, const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail("cannot create the tray icon folder: " + error.message());
    // The process id keeps instances that share the folder from overwriting each other's icon.
    auto file = folder / ("kestrine-tray-" + std::to_string(getpid()) + ".png");
    std::vector<std::uint8_t> pixels = spec.icon_rgba;
    // Forces exactly four bytes per pixel, so GdkPixbuf can't read past the end: a size of 32
    // needs 4096 bytes in rows of 128. Missing pixels become transparent and extra bytes are cut.
    pixels.resize(static_cast<std::size_t>(spec.icon_size * spec.icon_size * 4), 0);
    // The pixbuf uses the vector's memory without copying it, so `pixels` must outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_size,
                                                 spec.icon_size, spec.icon_size * 4, nullptr, nullptr);
    GError* failure = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &failure, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = failure ? failure->message : "unknown error";
        g_clear_error(&failure);
        return fail("cannot write the tray icon: " + text);
    }
    return file;
}

}  // namespace

Result<std::unique_ptr<GtkTray>> GtkTray::create(TraySpec spec, const std::filesystem::path& icon_folder) {
    auto icon = KESTRINE_TRY(write_icon(spec, icon_folder));
    std::unique_ptr<GtkTray> tray(new GtkTray(std::move(spec)));
    tray->icon_file_ = icon;
    tray->menu_ = gtk_menu_new();
    // Turns the menu's floating reference into one the tray owns, which the destructor drops.
    g_object_ref_sink(tray->menu_);
    GtkWidget* first_item = nullptr;
    for (const auto& entry : tray->spec_.menu) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
        // Each item carries its own copy of the id, freed with the item, for on_item_activated to
        // read back.
        g_object_set_data_full(G_OBJECT(item), "kestrine-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), tray.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
        if (!first_item) first_item = item;
    }
    gtk_widget_show_all(tray->menu_);
    AppIndicator* indicator = app_indicator_new("com.kestrine.app", tray->icon_file_.c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // Returning here destroys `tray`, which also releases the menu and deletes the PNG.
    if (!indicator) return fail("cannot create the tray icon");
    tray->indicator_ = G_OBJECT(indicator);
    app_indicator_set_title(indicator, tray->spec_.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
    // The indicator reports no clicks; a middle click activates the first item ("show").
    if (first_item) app_indicator_set_secondary_activate_target(indicator, first_item);
    // A new indicator starts passive, which means hidden, until it is made active.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_signal_connect(indicator, "connection-changed", G_CALLBACK(on_connection_changed), tray.get());
    return tray;
}

GtkTray::~GtkTray() {
    if (indicator_) g_object_unref(indicator_);
    if (menu_) g_object_unref(menu_);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove(icon_file_, ignored);
}

void GtkTray::on_item_activated(GtkMenuItem* item, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kestrine-id"));
    if (id && tray->spec_.on_menu) tray->spec_.on_menu(id);
}

void GtkTray::on_connection_changed(GObject*, gboolean connected, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    tray->shown_ = connected;
    // `shown_` follows every change, but the missing host is reported once per tray: a sequence of
    // lost, connected, lost prints a single line.
    if (connected || tray->reported_missing_host_) return;
    tray->reported_missing_host_ = true;
    std::fprintf(stderr, "[Kestrine] no tray host on this desktop; the tray icon is not shown\n");
}

}  // namespace kestrine::gtk
