#pragma once
// The one WebKit context all windows share: persistent web data under the app
// data directory, and the application's pages on the "kestrine" scheme.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/page_table.hpp"

namespace kestrine::gtk {

inline constexpr const char* page_scheme = "kestrine";
inline constexpr const char* page_origin = "kestrine://localhost";

class WebContext {
public:
    // Without an app data directory the web data lives in memory only.
    WebContext(const PageTable& pages, const std::optional<std::filesystem::path>& app_data_dir);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* get() const { return context_; }

private:
    static void serve(WebKitURISchemeRequest* request, void* self);

    const PageTable& pages_;
    WebKitWebContext* context_ = nullptr;
};

}  // namespace kestrine::gtk
