/*
 * Follows one outside drag at a time through GTK's four drag signals and turns it into Enter,
 * Over, Leave and Drop reports. The first motion asks the source for its URI list, and the reply,
 * which arrives later through data(), decides between Entered and Refused. A drop asks again, and
 * finish_drop() closes the exchange with the source. context_ says which drag is ours, phase_ how
 * far it has come, and requests_ how many replies are still due, so that late ones are recognised
 * and swallowed.
 */
#include "platform/gtk/file_drop_target.hpp"

#include <cstring>

#include "platform/text.hpp"

namespace kestrine::gtk {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_this_host(const char* host) {
    return !host || !*host || std::strcmp(host, "localhost") == 0 || std::strcmp(host, g_get_host_name()) == 0;
}

bool offers_uri_list(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
    return false;
}

// A drag whose source widget is unknown to GTK comes from another application.
bool is_outside_file_drag(GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) == nullptr && offers_uri_list(context);
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    // The view need not end in a NUL, which the C function below relies on, hence the copy.
    std::string list(text);
    char** uris = g_uri_list_extract_uris(list.c_str());
    for (char** uri = uris; uri && *uri; ++uri) {
        char* host = nullptr;
        // Null for anything that is not a well-formed file URI, such as an https link; such
        // entries are skipped and the rest of the list still counts.
        char* path = g_filename_from_uri(*uri, &host, nullptr);
        // A path that is not UTF-8 cannot reach the page unchanged.
        if (path && is_this_host(host) && is_valid_utf8(path)) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    g_strfreev(uris);
    return paths;
}

FileDropTarget::FileDropTarget(GtkWidget* view, Report report)
    : view_(GTK_WIDGET(g_object_ref(view))), report_(std::move(report)) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&FileDropTarget::on_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(&FileDropTarget::on_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&FileDropTarget::on_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&FileDropTarget::on_data), this);
}

FileDropTarget::~FileDropTarget() {
    // Goes first because a pending idle source holds a bare pointer to this object.
    forget();
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

// Handlers connected here run before the web view's own: returning TRUE, or
// stopping the emission, keeps the drag from WebKit.
gboolean FileDropTarget::on_motion(GtkWidget*, GdkDragContext* context, int x, int y, guint time, void* self) {
    return static_cast<FileDropTarget*>(self)->motion(context, x, y, time);
}

void FileDropTarget::on_leave(GtkWidget*, GdkDragContext* context, guint, void* self) {
    static_cast<FileDropTarget*>(self)->leave(context);
}

gboolean FileDropTarget::on_drop(GtkWidget*, GdkDragContext* context, int x, int y, guint time, void* self) {
    return static_cast<FileDropTarget*>(self)->drop(context, x, y, time);
}

void FileDropTarget::on_data(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data, guint,
                             guint time, void* self) {
    static_cast<FileDropTarget*>(self)->data(context, data, time);
}

// False when the drag is not one of ours to take, and WebKit should have it.
bool FileDropTarget::follow(GdkDragContext* context, int x, int y) {
    // A context not seen before starts a new drag, and tracking it drops whatever was left of the
    // previous one.
    if (context != context_) {
        if (!is_outside_file_drag(context)) return false;
        track(context);
    }
    // The pointer is back, or a drop has followed, so a leave still waiting for its idle turn no
    // longer applies.
    cancel_leave();
    x_ = x;
    y_ = y;
    return true;
}

gboolean FileDropTarget::motion(GdkDragContext* context, int x, int y, guint time) {
    if (!follow(context, x, y)) return FALSE;
    // With no request outstanding the paths are asked for once; further motions while the answer
    // is pending do not ask again.
    if (phase_ == Phase::Entered) report(FileDropStep::Over);
    else if (phase_ == Phase::Awaiting && requests_ == 0) ask_for_paths(time);
    // While the paths are awaited the drag is already shown as a copy; only a reply without usable
    // paths turns it down.
    gdk_drag_status(context, phase_ == Phase::Refused ? GdkDragAction(0) : GDK_ACTION_COPY, time);
    return TRUE;
}

// GTK also sends a leave just before a drop: the leave is reported only when
// no drop has followed by the next turn of the main loop.
void FileDropTarget::leave(GdkDragContext* context) {
    if (context != context_) return;
    g_signal_stop_emission_by_name(view_, "drag-leave");
    if (!leave_source_) leave_source_ = g_idle_add(&FileDropTarget::on_left, this);
}

gboolean FileDropTarget::on_left(void* self) {
    auto* target = static_cast<FileDropTarget*>(self);
    target->leave_source_ = 0;
    if (target->phase_ == Phase::Dropping || target->phase_ == Phase::Done) return G_SOURCE_REMOVE;
    // The page hears of a leave only if it heard of the enter: a drag that goes before its paths
    // arrive stays silent.
    if (target->entered_) target->report(FileDropStep::Leave);
    target->forget();
    return G_SOURCE_REMOVE;
}

gboolean FileDropTarget::drop(GdkDragContext* context, int x, int y, guint time) {
    if (!follow(context, x, y)) return FALSE;
    if (phase_ == Phase::Refused) {
        finish_drop({}, time);
        return TRUE;
    }
    // Some sources hand out their data only once it is dropped: ask again.
    phase_ = Phase::Dropping;
    // The request made on motion may still be open, so requests_ can be 2 here. The first reply
    // then completes the drop and the second is absorbed in the Done phase.
    ask_for_paths(time);
    return TRUE;
}

void FileDropTarget::data(GdkDragContext* context, GtkSelectionData* selection, guint time) {
    // With no request of ours open, the reply belongs to someone else and is left to the next
    // handler.
    if (context != context_ || requests_ == 0) return;
    g_signal_stop_emission_by_name(view_, "drag-data-received");
    --requests_;
    int length = gtk_selection_data_get_length(selection);
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
    // GTK gives a negative length when the source could not deliver; that counts as an empty list.
    auto paths = length > 0 && bytes ? paths_from_uri_list(std::string_view(bytes, length))
                                     : std::vector<std::string>{};
    switch (phase_) {
        case Phase::Awaiting:
            if (paths.empty()) {
                phase_ = Phase::Refused;
                gdk_drag_status(context, GdkDragAction(0), time);
                return;
            }
            phase_ = Phase::Entered;
            // Kept apart from phase_, because a drop moves the phase on to Dropping while
            // finish_drop() still has to know whether Enter was reported.
            entered_ = true;
            report(FileDropStep::Enter, std::move(paths));
            return;
        case Phase::Dropping: finish_drop(paths, time); return;
        case Phase::Done:
            if (requests_ == 0) forget();
            return;
        case Phase::Entered:
        case Phase::Refused: return;
    }
}

// Keeps the reports paired: a drop without paths ends an earlier Enter with Leave, and a drop
// whose paths were unknown until now gets its Enter first, then Drop.
void FileDropTarget::finish_drop(const std::vector<std::string>& paths, guint time) {
    if (paths.empty()) {
        if (entered_) report(FileDropStep::Leave);
    } else {
        if (!entered_) report(FileDropStep::Enter, paths);
        report(FileDropStep::Drop, paths);
    }
    gtk_drag_finish(context_, !paths.empty(), FALSE, time);
    phase_ = Phase::Done;
    // With replies still due the context is kept, so that data() can recognise them; the last one
    // calls forget().
    if (requests_ == 0) forget();
}

void FileDropTarget::track(GdkDragContext* context) {
    forget();
    context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
}

void FileDropTarget::forget() {
    cancel_leave();
    if (context_) g_object_unref(context_);
    context_ = nullptr;
    phase_ = Phase::Awaiting;
    entered_ = false;
    requests_ = 0;
}

void FileDropTarget::ask_for_paths(guint time) {
    // Counted before the call, so that the reply finds its request already recorded.
    ++requests_;
    gtk_drag_get_data(view_, context_, uri_list_atom(), time);
}

void FileDropTarget::cancel_leave() {
    if (leave_source_) g_source_remove(leave_source_);
    leave_source_ = 0;
}

void FileDropTarget::report(FileDropStep step, std::vector<std::string> paths) {
    report_(FileDrop{step, std::move(paths), x_, y_});
}

}  // namespace kestrine::gtk
