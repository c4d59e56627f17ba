/*
 * Sets up the WebKit context: where site data is kept, where web extensions are found, and the two
 * schemes that serve the application's pages. A request on either scheme reaches a static handler,
 * which strips the query, looks the path up in the page table and finishes the request with the
 * page or a not-found error. The preview scheme uses the same table but lets only a few pages
 * through.
 */
#include "platform/gtk/web_context.hpp"

#include <string>

#include "platform/page_service.hpp"

namespace kestrine::gtk {

namespace {

WebKitWebsiteDataManager* make_data_manager(const std::optional<std::filesystem::path>& app_data_dir) {
    // Without a data directory the site data lives in memory only and is gone with the context.
    if (!app_data_dir) return webkit_website_data_manager_new_ephemeral();
    auto base = *app_data_dir / "webview";
    // The arguments are pairs of property name and value, and the final null ends the list.
    return webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(), "base-cache-directory",
                                           (base / "cache").c_str(), nullptr);
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page for %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The path of a scheme request without its query, which belongs to the page's own script.
std::string request_path(WebKitURISchemeRequest* request) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (auto query = path.find('?'); query != std::string::npos) path.resize(query);
    return path;
}

GInputStream* stream_of(std::string body) {
    // The text moves to the heap before its address is taken, since moving a short string changes
    // where its characters are. The bytes point into it without a copy, and the free function
    // deletes it when their last reader is done.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](void* text) { delete static_cast<std::string*>(text); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

void finish_with_page(WebKitURISchemeRequest* request, PageResponse page) {
    // Read before the body is moved away in the next line.
    auto length = static_cast<gint64>(page.body.size());
    GInputStream* stream = stream_of(std::move(page.body));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and the response hold their own references by now, so these two only give up
    // ours.
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

WebContext::WebContext(const PageTable& pages, const std::optional<std::filesystem::path>& app_data_dir,
                       const std::filesystem::path& resource_dir)
    : pages_(pages) {
    WebKitWebsiteDataManager* data = make_data_manager(app_data_dir);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_web_extensions_directory(context_, (resource_dir / "web-extensions").c_str());
    // The handlers get this as bare data with no cleanup function, so the object must stay in
    // place for as long as the context serves requests.
    webkit_web_context_register_uri_scheme(context_, page_scheme, &WebContext::serve, this, nullptr);
    // Secure and CORS-enabled: the pages get a secure context (crypto, storage) and load their modules.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
    // Secure too, or the pages' secure context would refuse to frame it.
    webkit_web_context_register_uri_scheme(context_, preview_scheme, &WebContext::serve_preview, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, preview_scheme);
}

WebContext::~WebContext() { g_object_unref(context_); }

void WebContext::serve(WebKitURISchemeRequest* request, void* self) {
    std::string path = request_path(request);
    auto page = serve_page(static_cast<WebContext*>(self)->pages_, path);
    // Each request must be finished exactly once, so the not-found path returns here.
    if (!page) return finish_not_found(request, path);
    finish_with_page(request, std::move(*page));
}

// Only the preview frame's document and the built assets: no other page of the application
// ever loads on the preview origin.
void WebContext::serve_preview(WebKitURISchemeRequest* request, void* self) {
    std::string path = request_path(request);
    auto page = serve_page(static_cast<WebContext*>(self)->pages_, path);
    // The test looks at the key of the page that was found, not at the requested path. A page with
    // the key "/assets/app.js" is served, while one with the key "/index.html" is answered as not
    // found although the table has it.
    if (!page || (page->key != "/preview-frame.html" && !page->key.starts_with("/assets/")))
        return finish_not_found(request, path);
    finish_with_page(request, std::move(*page));
}

}  // namespace kestrine::gtk
