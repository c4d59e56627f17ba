#pragma once
// File choosers (GtkFileChooserNative, so a desktop portal is used when there
// is one) and message dialogs.

#include <gtk/gtk.h>

#include <functional>

#include "platform/desktop_services.hpp"

namespace kestrine::gtk {

class GtkDialogs : public Dialogs {
public:
    // `parent` names the window a dialog belongs to (nullptr: none).
    explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

    void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
    void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
    void message(const MessageDialogOptions& options, std::function<void(bool)> done) override;

private:
    std::function<GtkWindow*()> parent_;
};

// A case-insensitive glob for one extension: "png" -> "*.[pP][nN][gG]".
std::string extension_pattern(std::string_view extension);

}  // namespace kestrine::gtk
