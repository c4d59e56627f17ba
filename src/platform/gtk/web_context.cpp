#include "platform/gtk/web_context.hpp"

#include <string>

#include "platform/page_service.hpp"

namespace kestrine::gtk {

namespace {

WebKitWebsiteDataManager* make_data_manager(const std::optional<std::filesystem::path>& app_data_dir) {
    if (!app_data_dir) return webkit_website_data_manager_new_ephemeral();
    auto base = *app_data_dir / "webview";
    return webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(), "base-cache-directory",
                                           (base / "cache").c_str(), nullptr);
}

GInputStream* stream_of(std::string body) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](void* text) { delete static_cast<std::string*>(text); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

}  // namespace

WebContext::WebContext(const PageTable& pages, const std::optional<std::filesystem::path>& app_data_dir)
    : pages_(pages) {
    WebKitWebsiteDataManager* data = make_data_manager(app_data_dir);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context_, page_scheme, &WebContext::serve, this, nullptr);
    // Secure and CORS-enabled: the pages get a secure context (crypto, storage) and load their modules.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

WebContext::~WebContext() { g_object_unref(context_); }

void WebContext::serve(WebKitURISchemeRequest* request, void* self) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    // The query belongs to the page's own script, not to the lookup.
    if (auto query = path.find('?'); query != std::string::npos) path.resize(query);
    auto page = serve_page(static_cast<WebContext*>(self)->pages_, path);
    if (!page) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page for %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto length = static_cast<gint64>(page->body.size());
    GInputStream* stream = stream_of(std::move(page->body));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace kestrine::gtk
