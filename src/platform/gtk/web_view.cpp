#include "platform/gtk/web_view.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/gtk/clipboard_image.hpp"
#include "platform/gtk/context_menu.hpp"
#include "platform/gtk/ipc_message.hpp"
#include "platform/gtk/web_context.hpp"

namespace kestrine::gtk {

namespace {

constexpr const char* handler_name = "kestrine";
// Returned, so that a promise from the page keeps the message in flight until it settles.
constexpr const char* delivery_call = "return window.__KESTRINE_DELIVER__(m)";
// Asked by the injected script during a paste that WebKit gave no image: answered by the web
// view itself, as part of the page's clipboard, not by the application's commands.
constexpr std::string_view clipboard_image_call = "clipboard.read_image";
// Posted by the injected script as a right-click begins, before WebKit asks for its menu: the
// page's language, for the menu's labels.
constexpr std::string_view menu_language_call = "context_menu.language";

// A message (or a batch) travels as a value, never as script text. WebKit does not take the floating
// reference: the caller drops the one returned.
GVariant* delivery_arguments(const std::string& text) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "m", "s", text.c_str());
    return g_variant_ref_sink(g_variant_dict_end(&arguments));
}

bool is_web_link(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

// A WebKit reply object and the script context its answer is made in; both
// are released on the UI thread, whichever thread drops the last reference.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* script;
};

void release_pending(PendingReply* pending) {
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->script);
    delete pending;
}

void answer(const PendingReply& pending, const std::string& text) {
    JSCValue* value = jsc_value_new_string(pending.script, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
}

void answer_now(JSCValue* message, WebKitScriptMessageReply* reply, const Result<Json>& outcome) {
    PendingReply pending{reply, jsc_value_get_context(message)};
    answer(pending, reply_text(outcome));
}

}  // namespace

// --- host-to-page delivery ------------------------------------------------------

bool WebViewSink::deliver(const Json& message) { return deliver_text(dump_json(message)); }

bool WebViewSink::deliver_text(std::string text) {
    if (detached_) return false;
    note_in_flight(text.size());
    {
        std::lock_guard lock(waiting_mutex_);
        waiting_.push_back(std::move(text));
        ++given_;
        if (flush_pending_) return true;
        flush_pending_ = true;
    }
    queue_->post([self = shared_from_this()] { self->flush(); });
    return true;
}

bool WebViewSink::deliver_answer(std::uint64_t page, std::string text) {
    if (page != page_.load()) return false;
    return deliver_text(std::move(text));
}

void WebViewSink::new_page() {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(waiting_mutex_);
        for (const auto& message : waiting_) dropped += message.size();
        waiting_.clear();
        ++page_;
    }
    note_taken(dropped);
}

namespace {

struct Delivery {
    std::shared_ptr<WebViewSink> sink;
    std::size_t bytes;
};

}  // namespace

void WebViewSink::flush() {
    for (;;) {
        std::vector<std::string> messages;
        std::size_t bytes = 0;
        {
            std::lock_guard lock(waiting_mutex_);
            // While the page holds its limit, a completion flushes next: messages that come
            // meanwhile post no flush of their own, which would only find the limit reached
            // and hold the main loop's higher-priority turns from WebKit's messages.
            flush_pending_ = view_ && deliveries_in_page_ >= deliveries_at_once;
            if (flush_pending_) return;
            while (!waiting_.empty() && (messages.empty() || bytes + waiting_.front().size() <= batch_bytes)) {
                bytes += waiting_.front().size();
                messages.push_back(std::move(waiting_.front()));
                waiting_.pop_front();
            }
        }
        if (messages.empty()) return;
        if (!view_) {
            note_taken(bytes);
            continue;
        }
        deliver_batch(messages, bytes);
    }
}

void WebViewSink::deliver_batch(const std::vector<std::string>& messages, std::size_t bytes) {
    std::string batch;
    batch.reserve(bytes + messages.size() + 1);
    batch += '[';
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i) batch += ',';
        batch += messages[i];
    }
    batch += ']';
    // The reference is dropped below, or every message's copy stays.
    GVariant* values = delivery_arguments(batch);
    ++deliveries_in_page_;
    webkit_web_view_call_async_javascript_function(view_, delivery_call, -1, values, nullptr, nullptr, nullptr,
                                                   &WebViewSink::on_delivered,
                                                   new Delivery{shared_from_this(), bytes});
    g_variant_unref(values);
}

// The page has run its delivery function (and settled what it answered with):
// the batch no longer counts as in flight, and what waited goes next.
void WebViewSink::on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    g_clear_error(&error);
    --delivery->sink->deliveries_in_page_;
    delivery->sink->note_taken(delivery->bytes);
    delivery->sink->flush();
}

// --- the web view -------------------------------------------------------------

Result<std::unique_ptr<WebView>> WebView::create(std::string label, WebViewServices services) {
    auto nonce = KESTRINE_TRY(make_nonce());
    return std::unique_ptr<WebView>(new WebView(std::move(label), std::move(nonce), std::move(services)));
}

WebView::WebView(std::string label, std::string nonce, WebViewServices services)
    : label_(std::move(label)), nonce_(std::move(nonce)), services_(std::move(services)),
      sink_(std::make_shared<WebViewSink>(services_.queue)) {
    content_ = webkit_user_content_manager_new();
    WebKitUserScript* bootstrap =
        webkit_user_script_new(bootstrap_source(label_, nonce_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, bootstrap);
    webkit_user_script_unref(bootstrap);
    g_signal_connect(content_, "script-message-with-reply-received::kestrine", G_CALLBACK(&WebView::on_message),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler_name, nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", services_.context,
                                         "user-content-manager", content_, nullptr));
    g_object_ref_sink(view_);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(&WebView::on_resource_load_started), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebView::on_decide_policy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&WebView::on_load_failed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebView::on_load_changed), this);
    g_signal_connect(view_, "create", G_CALLBACK(&WebView::on_create), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebView::on_web_process_terminated), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&WebView::on_permission_request), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&WebView::on_context_menu), this);
    enable_media_capture(view_);
    paint_without_gl(view_);
    sink_->attach(view_);
}

// The application's pages use no 3D transforms or WebGL. Painted without GL they keep no layer
// textures, which under software GL sit in system memory (over 100 MiB at start).
void WebView::paint_without_gl(WebKitWebView* view) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Microphone capture for the voice features. KESTRINE_TEST_MOCK_CAPTURE=1 (tests only)
// swaps the real devices for WebKit's generated ones, so capture runs without hardware.
void WebView::enable_media_capture(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    const char* mock = std::getenv("KESTRINE_TEST_MOCK_CAPTURE");
    if (mock && std::string_view(mock) == "1")
        g_object_set(settings, "enable-mock-capture-devices", TRUE, nullptr);
}

// Only the main window's own pages may use the microphone; every other request is refused.
gboolean WebView::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, void* self) {
    const char* uri = webkit_web_view_get_uri(view);
    bool own_main_page = static_cast<WebView*>(self)->label_ == "main" && uri && is_own_page_uri(uri);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && own_main_page &&
        webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
        !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Nothing left (a right-click on plain text, say) shows no menu at all. With the test log on,
// the items shown are written out, so that a test can read the menu a person sees.
gboolean WebView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  void* self) {
    auto* view = static_cast<WebView*>(self);
    auto labels = trim_context_menu(menu, view->menu_language_);
    if (view->services_.log_calls) {
        std::string line;
        for (const auto& label : labels) line += (line.empty() ? "" : " | ") + label;
        std::fprintf(stderr, "[Kestrine] context menu %s: %s\n", view->label_.c_str(), line.c_str());
    }
    return labels.empty();
}

WebView::~WebView() { release(); }

void WebView::release() {
    if (!view_) return;
    sink_->detach();
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    // A page stuck in a script would keep its process running long after its view has gone.
    webkit_web_view_terminate_web_process(view_);
    g_object_unref(view_);
    g_object_unref(content_);
    view_ = nullptr;
    content_ = nullptr;
}

namespace {

struct Receipt {
    std::function<void()> taken;
};

void on_receipt(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Receipt> receipt(static_cast<Receipt*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    g_clear_error(&error);
    if (!value) return;
    g_object_unref(value);
    receipt->taken();
}

}  // namespace

// Not behind the sink's queue: what the caller waits for is this message's taking, which must not
// wait for a delivery that a busy view holds open.
void WebView::deliver_with_receipt(const std::string& text, std::function<void()> taken) {
    if (!view_) return;
    GVariant* values = delivery_arguments(text);
    webkit_web_view_call_async_javascript_function(view_, delivery_call, -1, values, nullptr, nullptr, nullptr,
                                                   &on_receipt, new Receipt{std::move(taken)});
    g_variant_unref(values);
}

void WebView::load_page(const std::string& page) {
    std::string path = page.starts_with('/') ? page : "/" + page;
    webkit_web_view_load_uri(view_, (std::string(page_origin) + path).c_str());
}

gboolean WebView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             void* self) {
    static_cast<WebView*>(self)->handle_message(value, reply);
    return TRUE;
}

void WebView::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    if (jsc_value_is_object(value)) return handle_batch(value, reply);
    if (!jsc_value_is_string(value))
        return answer_now(value, reply, Error{"Malformed IPC message: not a string"});
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    auto posted = parse_posted_call(message, nonce_);
    if (!posted) return answer_now(value, reply, posted.take_error());

    CommandCall call;
    call.name = std::move(posted.value().name);
    call.args = std::move(posted.value().args);
    call.origin = origin_of(posted.value().nonce_matched);
    call.sink = sink_;
    call.reply = reply_for(value, reply);
    if (call.name == clipboard_image_call && call.origin.trusted())
        return read_clipboard_image([answer = call.reply](Result<Json> image) { answer.send(std::move(image)); });
    if (call.name == menu_language_call && call.origin.trusted()) {
        menu_language_ = call.args.value("language", "").starts_with("zh") ? "zh" : "en";
        return call.reply.resolve(nullptr);
    }
    if (services_.log_calls && call.origin.trusted())
        std::fprintf(stderr, "[Kestrine] ipc %s %s\n", label_.c_str(), call.name.c_str());
    services_.dispatch(std::move(call));
}

namespace {

std::optional<std::string> text_property(JSCValue* object, const char* name) {
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(property)) {
        char* chars = jsc_value_to_string(property);
        text = chars;
        g_free(chars);
    }
    g_object_unref(property);
    return text;
}

}  // namespace

// A batch comes as an object of two texts, so that its calls are not escaped once more into
// an envelope's text that would be parsed twice.
void WebView::handle_batch(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto calls = text_property(value, "calls");
    if (!calls) return answer_now(value, reply, Error{"Malformed IPC message: no calls"});
    auto batch = parse_posted_batch(text_property(value, "nonce").value_or(""), *calls, nonce_);
    if (!batch) return answer_now(value, reply, batch.take_error());
    // Answers of a batch reach the page through the delivery, which only our own top frame reads.
    if (!origin_of(batch.value().nonce_matched).trusted())
        return answer_now(value, reply, Error{"Command batch not allowed by ACL"});
    dispatch_batch(std::move(batch.value().calls), value, reply);
}

// The nonce proves the top frame; the URI proves the top frame shows one of our pages.
CallOrigin WebView::origin_of(bool nonce_matched) const {
    const char* uri = webkit_web_view_get_uri(view_);
    return CallOrigin{label_, nonce_matched, uri && is_own_page_uri(uri)};
}

namespace {

// The answers a batch's calls give while the batch is being dispatched. They go
// back in the post's reply, which the page waits for anyway; a later answer, or
// one given after the call sent the page something else, goes through the
// delivery so that it keeps its place behind that.
struct QuickAnswers {
    bool open = true;
    std::vector<std::string> texts;
};

}  // namespace

void WebView::dispatch_batch(std::vector<BatchedCall> calls, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto quick = std::make_shared<QuickAnswers>();
    auto queue = services_.queue;
    const CallOrigin origin = origin_of(true);
    for (auto& batched : calls) {
        if (!batched.call) {
            quick->texts.push_back(answer_text(batched.id, Error{batched.call.error()}));
            continue;
        }
        CommandCall call;
        call.name = std::move(batched.call.value().name);
        call.args = std::move(batched.call.value().args);
        call.origin = origin;
        call.sink = sink_;
        const std::uint64_t given_before = sink_->given();
        call.reply = Reply([quick, queue, sink = std::weak_ptr(sink_), id = std::move(batched.id), given_before,
                            page = sink_->page()](Result<Json> outcome) {
            auto view = sink.lock();
            if (!view) return;
            std::string text = answer_text(id, outcome);
            if (queue->on_ui_thread() && quick->open && view->given() == given_before)
                quick->texts.push_back(std::move(text));
            else
                view->deliver_answer(page, std::move(text));
        });
        if (services_.log_calls) std::fprintf(stderr, "[Kestrine] ipc %s %s\n", label_.c_str(), call.name.c_str());
        services_.dispatch(std::move(call));
    }
    quick->open = false;
    std::string answers = "[";
    for (std::size_t i = 0; i < quick->texts.size(); ++i) {
        if (i) answers += ',';
        answers += quick->texts[i];
    }
    answers += ']';
    PendingReply pending{reply, jsc_value_get_context(value)};
    answer(pending, answers);
}

Reply WebView::reply_for(JSCValue* value, WebKitScriptMessageReply* reply) const {
    auto queue = services_.queue;
    auto* raw = new PendingReply{webkit_script_message_reply_ref(reply),
                                 JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    std::shared_ptr<PendingReply> pending(raw, [queue](PendingReply* held) {
        if (queue->on_ui_thread()) release_pending(held);
        else queue->post([held] { release_pending(held); });
    });
    return Reply([queue, pending](Result<Json> outcome) {
        queue->post([pending, text = reply_text(outcome)] { answer(*pending, text); });
    });
}

// The main frame only ever shows the application's pages; sub-frame
// navigations are left alone (frames get no channel). The first sign of a
// main-frame load, with its address, is the start of its main resource: a
// load elsewhere is stopped there, and its response is refused should it get
// that far.
void WebView::on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                                       void* self) {
    if (resource != webkit_web_view_get_main_resource(view)) return;
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || is_own_page_uri(uri)) return;
    std::string target = uri;
    webkit_web_view_stop_loading(view);
    static_cast<WebView*>(self)->open_outside(target);
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   void*) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri && is_own_page_uri(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A refused or failed load elsewhere keeps the current page instead of an error page.
gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, void*) {
    return uri && !is_own_page_uri(uri);
}

void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* self) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebView*>(self)->sink_->new_page();
}

GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction* action, void* self) {
    // New windows (target=_blank, window.open) never become web views of ours.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri) static_cast<WebView*>(self)->open_outside(uri);
    return nullptr;
}

void WebView::open_outside(const std::string& uri) {
    if (!is_web_link(uri)) return;
    if (auto opened = services_.opener->open_url(uri); !opened)
        std::fprintf(stderr, "[Kestrine] cannot open %s: %s\n", uri.c_str(), opened.error().c_str());
}

void WebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, void* self) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was ended";
    std::fprintf(stderr, "[Kestrine] web process of window %s %s\n", static_cast<WebView*>(self)->label_.c_str(),
                 why);
}

}  // namespace kestrine::gtk
