#pragma once
// Takes drags of files from other applications away from one web view and
// reports them as FileDrop steps with absolute paths. Drags that start in this
// application, and outside drags that offer no URI list, go on to WebKit; an
// outside URI list without local files is refused.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_drop.hpp"

namespace kestrine::gtk {

// The local files of a text/uri-list, in order: file URIs of this host
// decoded to absolute paths; other URIs, comments and paths that are not
// UTF-8 are left out.
std::vector<std::string> paths_from_uri_list(std::string_view text);

class FileDropTarget {
public:
    using Report = std::function<void(const FileDrop&)>;

    // UI thread. Keeps its own reference to the widget.
    FileDropTarget(GtkWidget* view, Report report);
    ~FileDropTarget();
    FileDropTarget(const FileDropTarget&) = delete;
    FileDropTarget& operator=(const FileDropTarget&) = delete;

private:
    // Awaiting: the paths are asked for; Entered: enter was reported; Dropping:
    // dropped, the paths are asked for again; Done: answered, late replies
    // still come; Refused: no local files in the list.
    enum class Phase { Awaiting, Entered, Dropping, Done, Refused };

    static gboolean on_motion(GtkWidget*, GdkDragContext* context, int x, int y, guint time, void* self);
    static void on_leave(GtkWidget*, GdkDragContext* context, guint time, void* self);
    static gboolean on_drop(GtkWidget*, GdkDragContext* context, int x, int y, guint time, void* self);
    static void on_data(GtkWidget*, GdkDragContext* context, int x, int y, GtkSelectionData* data, guint info,
                        guint time, void* self);
    static gboolean on_left(void* self);

    gboolean motion(GdkDragContext* context, int x, int y, guint time);
    void leave(GdkDragContext* context);
    gboolean drop(GdkDragContext* context, int x, int y, guint time);
    void data(GdkDragContext* context, GtkSelectionData* data, guint time);

    void track(GdkDragContext* context);
    bool follow(GdkDragContext* context, int x, int y);
    void forget();
    void ask_for_paths(guint time);
    void finish_drop(const std::vector<std::string>& paths, guint time);
    void cancel_leave();
    void report(FileDropStep step, std::vector<std::string> paths = {});

    GtkWidget* view_;
    Report report_;
    GdkDragContext* context_ = nullptr;  // the outside drag being followed, own reference
    Phase phase_ = Phase::Awaiting;
    bool entered_ = false;
    int requests_ = 0;  // requests for the paths not yet answered
    double x_ = 0;
    double y_ = 0;
    guint leave_source_ = 0;
};

}  // namespace kestrine::gtk
