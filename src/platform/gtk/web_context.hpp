#pragma once
// The one WebKit context all windows share: persistent web data under the app
// data directory, the application's pages on the "kestrine" scheme and the
// preview frame's document on the "kestrine-preview" scheme. Its web processes load the
// application's web-process extension from the resource folder's "web-extensions".

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/page_table.hpp"

namespace kestrine::gtk {

inline constexpr const char* page_scheme = "kestrine";
inline constexpr const char* page_origin = "kestrine://localhost";
// HTML file previews run their scripts in frames on this scheme: an origin of its own, with
// no command channel and none of the pages' storage.
inline constexpr const char* preview_scheme = "kestrine-preview";

class WebContext {
public:
    // Without an app data directory the web data lives in memory only.
    WebContext(const PageTable& pages, const std::optional<std::filesystem::path>& app_data_dir,
               const std::filesystem::path& resource_dir);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* get() const { return context_; }

private:
    static void serve(WebKitURISchemeRequest* request, void* self);
    static void serve_preview(WebKitURISchemeRequest* request, void* self);

    const PageTable& pages_;
    WebKitWebContext* context_ = nullptr;
};

}  // namespace kestrine::gtk
