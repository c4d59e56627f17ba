#pragma once
// The image on the system clipboard, for the pages' paste events: WebKitGTK hands a page
// no image item when one is pasted from another application.

#include <functional>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace kestrine::gtk {

// Reads the clipboard without waiting (UI thread); `done` runs once on the UI thread with
// {"type": MIME type, "base64": the bytes} or null when the clipboard holds no image.
// PNG and JPEG keep their bytes; other image kinds arrive as PNG.
void read_clipboard_image(std::function<void(Result<Json>)> done);

}  // namespace kestrine::gtk
