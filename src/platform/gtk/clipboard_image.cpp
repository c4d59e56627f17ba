/*
 * Reads the clipboard image through a chain of GTK callbacks. The offered targets are asked for
 * first; PNG or JPEG is then fetched as raw bytes, and another image kind as a pixbuf that is
 * encoded to PNG. One heap-allocated Request travels along the chain, and whichever callback ends
 * it answers and frees it.
 */
#include "platform/gtk/clipboard_image.hpp"

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <string>

namespace kestrine::gtk {

namespace {

using Done = std::function<void(Result<Json>)>;

// Kept as they are, so that a pasted JPEG stays a JPEG.
constexpr std::array<const char*, 2> byte_exact_types = {"image/png", "image/jpeg"};

// Owned by the pending callback; `type` stays empty until a byte-exact target has been chosen.
struct Request {
    Done done;
    std::string type;
};

Json image_record(const std::string& type, const guchar* bytes, gsize size) {
    gchar* text = g_base64_encode(bytes, size);
    Json record{{"type", type}, {"base64", text}};
    g_free(text);
    return record;
}

void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    // A negative length means the transfer failed; it is answered like empty contents, with null
    // rather than an error.
    gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    if (length <= 0) return request->done(Json(nullptr));
    request->done(image_record(request->type, gtk_selection_data_get_data(selection), static_cast<gsize>(length)));
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    if (!pixbuf) return request->done(Json(nullptr));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return request->done(fail("cannot convert the clipboard image: " + text));
    }
    request->done(image_record("image/png", reinterpret_cast<const guchar*>(buffer), size));
    // Freed only now because image_record reads the buffer; the record holds its own base64 copy.
    g_free(buffer);
}

void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    // The order of the list decides, not that of the targets: when both are offered, PNG wins.
    for (const char* type : byte_exact_types) {
        GdkAtom wanted = gdk_atom_intern_static_string(type);
        for (gint i = 0; i < count; ++i) {
            if (targets[i] != wanted) continue;
            request->type = type;
            // release() hands the request to the next callback; without it the request would be
            // freed on return while GTK still holds the pointer.
            return gtk_clipboard_request_contents(clipboard, wanted, &on_contents, request.release());
        }
    }
    if (targets && gtk_targets_include_image(targets, count, FALSE))
        return gtk_clipboard_request_image(clipboard, &on_image, request.release());
    request->done(Json(nullptr));
}

}  // namespace

void read_clipboard_image(Done done) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_targets(clipboard, &on_targets, new Request{std::move(done), {}});
}

}  // namespace kestrine::gtk
