#pragma once
// One window's web view: the page-to-host command channel (script message
// handler with reply, top-frame nonce), host-to-page delivery, and the
// navigation policy that keeps the view on the application's pages.

#include <atomic>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_call.hpp"
#include "platform/desktop_services.hpp"
#include "platform/gtk/ipc_message.hpp"
#include "platform/gtk/ui_queue.hpp"
#include "platform/page_sink.hpp"
#include "platform/result.hpp"

namespace kestrine::gtk {

// Host-to-page messages of one web view, in order. Messages that come while
// deliveries are in the page wait and go together in the next one: one crossing
// between the processes carries a whole burst. Two deliveries may be in the page
// at once, so a message is not held behind the completion of the one before; a
// delivery carries at most about `batch_bytes`, so a page that answers with a
// promise (the terminal, once its emulator has parsed) holds back only that much.
class WebViewSink : public PageSink, public std::enable_shared_from_this<WebViewSink> {
public:
    explicit WebViewSink(std::shared_ptr<UiQueue> queue) : queue_(std::move(queue)) {}

    // Any thread.
    bool deliver(const Json& message) override;
    bool deliver_text(std::string text) override;
    // How many messages were ever given to the sink: a call that sees it unchanged sent none meanwhile.
    std::uint64_t given() const { return given_.load(); }
    // The document the view shows now; answers to calls of an earlier one are dropped.
    std::uint64_t page() const { return page_.load(); }
    bool deliver_answer(std::uint64_t page, std::string text);
    // UI thread, when the view commits to a new document: what waited for the old one is dropped.
    void new_page();

    void attach(WebKitWebView* view) { view_ = view; }
    void detach() {
        view_ = nullptr;
        detached_ = true;
        mark_gone();
    }

private:
    static constexpr int deliveries_at_once = 2;
    static constexpr std::size_t batch_bytes = 1 << 20;

    // UI thread: hands what waits to the page's delivery function while fewer than
    // `deliveries_at_once` deliveries are in the page.
    void flush();
    void deliver_batch(const std::vector<std::string>& messages, std::size_t bytes);
    static void on_delivered(GObject* view, GAsyncResult* result, gpointer data);

    std::shared_ptr<UiQueue> queue_;
    WebKitWebView* view_ = nullptr;  // touched on the UI thread only
    std::atomic<bool> detached_ = false;
    std::atomic<std::uint64_t> given_ = 0;
    std::atomic<std::uint64_t> page_ = 0;
    std::mutex waiting_mutex_;
    std::deque<std::string> waiting_;
    bool flush_pending_ = false;  // a flush is posted, or a completion will run one
    int deliveries_in_page_ = 0;  // UI thread only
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
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, void* self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, void* self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, void* self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    void* self);
    static void enable_media_capture(WebKitWebView* view);
    static void paint_without_gl(WebKitWebView* view);

    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void handle_batch(JSCValue* value, WebKitScriptMessageReply* reply);
    void dispatch_batch(std::vector<BatchedCall> calls, JSCValue* value, WebKitScriptMessageReply* reply);
    CallOrigin origin_of(bool nonce_matched) const;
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
