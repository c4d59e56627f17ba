#pragma once
// The right-click menu of the application's own pages.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace kestrine::gtk {

// Our pages are not a browser: WebKit's navigation and reload items go, and the editing,
// copying and (when developer extras are on) inspecting items stay, labelled in `language`
// ("zh" or "en"). Returns the labels left, in order; separators are written "-".
std::vector<std::string> trim_context_menu(WebKitContextMenu* menu, const std::string& language);

}  // namespace kestrine::gtk
