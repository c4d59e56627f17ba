/*
 * Builds GTK file choosers and message dialogs from option structs and reports the answer through
 * a callback. Nothing here blocks: each method sets up its dialog, hooks the answer with
 * on_response, shows the dialog and returns, and the callback runs later from the GTK main loop.
 * The response handler holds the raw dialog pointer, so it reads the result and calls back first,
 * and lets the dialog go last.
 */
#include "platform/gtk/gtk_dialogs.hpp"

#include <cctype>
#include <filesystem>

namespace kestrine::gtk {

namespace {

// Null for an empty title leaves the choice of title to GTK. Otherwise the pointer borrows from
// `title`, which must outlive the call it is passed to.
const char* title_or_default(const std::string& title) { return title.empty() ? nullptr : title.c_str(); }

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

// Opens in the default path's folder; a file there is preselected.
void start_at(GtkFileChooser* chooser, const std::string& default_path, bool name_the_file) {
    // The error_code overloads used below report an unreadable or missing path as false instead of
    // throwing. An existing folder is simply opened, and no name is filled in, even for a save.
    if (default_path.empty()) return;
    std::error_code error;
    std::filesystem::path path(default_path);
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // A bare name such as "notes.txt" has no parent path, so the chooser keeps its own starting
    // folder.
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    // A save dialog gets the name as text, because the file usually doesn't exist yet:
    // "/tmp/a.txt" opens /tmp with "a.txt" typed in. An open dialog can only select a file that is
    // there.
    if (name_the_file) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    else if (std::filesystem::exists(path, error)) gtk_file_chooser_set_filename(chooser, path.c_str());
}

// GTK hands over both the list and its strings, so the paths are copied out before both are freed.
// Files without a local path are left out by GTK, so the result can be empty even after the user
// accepted.
std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) paths.emplace_back(static_cast<char*>(item->data));
    g_slist_free_full(files, g_free);
    return paths;
}

// Connects `on_response(response_id)` to a dialog's "response"; the handler is
// freed with the dialog.
template <class Handler>
void on_response(gpointer dialog, Handler handler) {
    // The handler moves to the heap because the caller returns before the user answers. The
    // closure's destroy notify deletes it, and a running emission keeps the closure alive, so a
    // handler may release its own dialog.
    auto* owned = new Handler(std::move(handler));
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](gpointer, int response, gpointer data) { (*static_cast<Handler*>(data))(response); }), owned,
        [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); }, GConnectFlags(0));
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

}  // namespace

// Only one leading dot is dropped, so ".png" and "png" give the same pattern, while inner dots
// stay: "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]". An empty extension, "." or "*" matches every
// file.
std::string extension_pattern(std::string_view extension) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    if (extension == "*" || extension.empty()) return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        // The <cctype> functions are undefined for negative values, which a plain char can hold
        // for non-ASCII bytes.
        auto letter = static_cast<unsigned char>(c);
        if (std::isalpha(letter)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(letter));
            pattern += static_cast<char>(std::toupper(letter));
            pattern += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?') {
            // Brackets around a glob character make it match itself. Digits and other characters
            // need none, so "mp4" becomes "*.[mM][pP]4".
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

void GtkDialogs::open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
    auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title_or_default(options.title), parent_(), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    // Filters are skipped when choosing folders, since their patterns describe file names.
    if (!options.directory) add_filters(chooser, options.filters);
    start_at(chooser, options.default_path, false);
    // Any response but accept yields an empty list. The unref drops the reference
    // gtk_file_chooser_native_new returned; until then that reference keeps the dialog alive.
    on_response(native, [native, done = std::move(done)](int response) {
        done(response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(native)) : std::vector<std::string>{});
        g_object_unref(native);
    });
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void GtkDialogs::save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title_or_default(options.title), parent_(),
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    start_at(chooser, options.default_path, true);
    on_response(native, [native, done = std::move(done)](int response) {
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
            auto files = chosen_files(GTK_FILE_CHOOSER(native));
            // An accepted dialog can still return no local path, and the caller then gets nullopt,
            // the same as for a cancel.
            if (!files.empty()) path = std::move(files.front());
        }
        done(std::move(path));
        g_object_unref(native);
    });
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void GtkDialogs::message(const MessageDialogOptions& options, std::function<void(bool)> done) {
    // The text goes through "%s" so that a percent sign in it, as in "50% done", isn't read as a
    // format directive.
    GtkWidget* dialog = gtk_message_dialog_new(parent_(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               message_type(options.kind), GTK_BUTTONS_NONE, "%s",
                                               options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    if (!options.cancel_label.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    // OK is added after the optional cancel button and is always present, so the dialog can be
    // answered even when no labels are given.
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.empty() ? "OK" : options.ok_label.c_str(),
                          GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    on_response(dialog, [dialog, done = std::move(done)](int response) {
        // Only the OK button counts as yes; cancel and closing the window both report false.
        done(response == GTK_RESPONSE_OK);
        gtk_widget_destroy(dialog);
    });
    gtk_widget_show(dialog);
}

}  // namespace kestrine::gtk
