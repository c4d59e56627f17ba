#pragma once
// Native browser views of the GTK backend: WebKit views in the main window's overlay, on a
// web context of their own (none of the application's schemes, no command channel).

#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/browser_views.hpp"

namespace kestrine {
class Application;
}

namespace kestrine::gtk {

class GtkBrowserViews : public BrowserViews {
public:
    // Web data lives under `data_dir` (in memory when it is unset).
    GtkBrowserViews(Application& app, const std::optional<std::filesystem::path>& data_dir);
    ~GtkBrowserViews() override;
    GtkBrowserViews(const GtkBrowserViews&) = delete;
    GtkBrowserViews& operator=(const GtkBrowserViews&) = delete;

    Result<bool> create(const std::string& label, const std::string& url, const ViewRect& rect) override;
    Result<void> navigate(const std::string& label, const std::string& url) override;
    Result<void> back(const std::string& label) override;
    Result<void> forward(const std::string& label) override;
    Result<void> reload(const std::string& label) override;
    Result<void> close(const std::string& label) override;
    Result<void> set_visible(const std::string& label, bool visible) override;
    Result<void> set_bounds(const std::string& label, const ViewRect& rect) override;
    Result<void> evaluate(const std::string& label, const std::string& script, bool await_promise,
                          EvalDone done) override;
    Result<void> mouse(const std::string& label, const MouseInput& input) override;
    Result<void> key(const std::string& label, const KeyInput& input) override;
    Result<void> insert_text(const std::string& label, const std::string& text) override;
    Result<void> select_all(const std::string& label) override;
    Result<void> scroll(const std::string& label, const ScrollInput& input) override;
    void set_download_dir(const std::filesystem::path& dir) override { download_dir_ = dir; }

    // Each view's own record; public for the signal handlers.
    struct View {
        GtkBrowserViews* owner = nullptr;
        std::string label;
        WebKitWebView* web_view = nullptr;  // our own reference
        GCancellable* pending = nullptr;    // cancels evaluations when the view closes
        unsigned buttons = 0;               // GDK button masks held down by synthesised presses
    };

private:
    Result<View*> find(const std::string& label);
    template <class Step>
    Result<void> on_view(const std::string& label, Step step);
    Result<GtkOverlay*> main_overlay();
    void place(View& view, const ViewRect& rect);
    void release(View& view);
    void navigated(View& view);
    void download_started(WebKitDownload* download);

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* view);
    static void on_title_changed(WebKitWebView*, GParamSpec*, void* view);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, void* view);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     void* view);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, void* self);

    Application& app_;
    WebKitWebContext* context_ = nullptr;
    std::filesystem::path download_dir_;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
};

}  // namespace kestrine::gtk
