#pragma once
// One window's web view: the page-to-host command channel (script message
// handler with reply, top-frame nonce), host-to-page delivery, and the
// navigation policy that keeps the view on the application's pages.

#include <atomic>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/command_call.hpp"
#include "platform/desktop_services.hpp"
#include "platform/gtk/ui_queue.hpp"
#include "platform/page_sink.hpp"
#include "platform/result.hpp"

namespace kestrine::gtk {

// Host-to-page messages of one web view, in order, through the UI queue.
class WebViewSink : public PageSink, public std::enable_shared_from_this<WebViewSink> {
public:
    explicit WebViewSink(std::shared_ptr<UiQueue> queue) : queue_(std::move(queue)) {}

    // Any thread.
    bool deliver(const Json& message) override;
    bool deliver_text(std::string text) override;
    // UI thread: hands the message text to the page's delivery function now.
    void deliver_now(const std::string& text);
    static void on_delivered(GObject* view, GAsyncResult* result, gpointer data);

    void attach(WebKitWebView* view) { view_ = view; }
    void detach() {
        view_ = nullptr;
        detached_ = true;
        mark_gone();
    }

private:
    std::shared_ptr<UiQueue> queue_;
    WebKitWebView* view_ = nullptr;  // touched on the UI thread only
    std::atomic<bool> detached_ = false;
};

// What a web view needs from the application around it.
struct WebViewServices {
    WebKitWebContext* context = nullptr;
    std::shared_ptr<UiQueue> queue;
    Opener* opener = nullptr;
    std::function<void(CommandCall)> dispatch;  // UI thread
    bool log_calls = false;
};

class WebView {
public:
    static Result<std::unique_ptr<WebView>> create(std::string label, WebViewServices services);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    const std::shared_ptr<WebViewSink>& sink() const { return sink_; }
    // Loads an application page: a path with an optional query, e.g. "/index.html".
    void load_page(const std::string& page);
    // Hands one message to the page's delivery function at once, beside the sink's queue, and calls
    // `taken` once the page has run it; not when the page has no delivery function, is stuck in a
    // script or has lost its web process (UI thread).
    void deliver_with_receipt(const std::string& text, std::function<void()> taken);
    // Called when the widget is destroyed: no call or delivery reaches it afterwards.
    void release();

private:
    WebView(std::string label, std::string nonce, WebViewServices services);

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               void* self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     void* self);
    static void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                                         void* self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, void* self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, void* self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, void* self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, void* self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    void* self);
    static void enable_media_capture(WebKitWebView* view);
    static void paint_without_gl(WebKitWebView* view);

    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    Reply reply_for(JSCValue* value, WebKitScriptMessageReply* reply) const;
    void open_outside(const std::string& uri);

    std::string label_;
    std::string nonce_;
    WebViewServices services_;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<WebViewSink> sink_;
    std::string menu_language_ = "en";  // the page's language at its last right-click
};

}  // namespace kestrine::gtk
