#pragma once
// The tray icon on Linux desktops: a StatusNotifier item through libayatana-appindicator.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "platform/result.hpp"
#include "platform/tray.hpp"

namespace kestrine::gtk {

class GtkTray {
public:
    // `icon_folder` receives the icon as a PNG file, which the indicator reads by path.
    static Result<std::unique_ptr<GtkTray>> create(TraySpec spec, const std::filesystem::path& icon_folder);
    ~GtkTray();
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    // True once a tray host has taken the icon, false again when it goes away.
    bool shown() const { return shown_; }

private:
    explicit GtkTray(TraySpec spec) : spec_(std::move(spec)) {}
    static void on_item_activated(GtkMenuItem* item, gpointer self);
    static void on_connection_changed(GObject* indicator, gboolean connected, gpointer self);

    TraySpec spec_;
    std::filesystem::path icon_file_;
    GtkWidget* menu_ = nullptr;
    GObject* indicator_ = nullptr;
    bool reported_missing_host_ = false;
    bool shown_ = false;
};

}  // namespace kestrine::gtk
