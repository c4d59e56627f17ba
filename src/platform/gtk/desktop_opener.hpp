#pragma once
// Hands URLs and paths to the desktop: xdg-open, and the file manager's
// ShowItems over D-Bus for revealing a file.

#include <functional>

#include "platform/desktop_services.hpp"

namespace kestrine::gtk {

class DesktopOpener : public Opener {
public:
    Result<void> open_url(const std::string& url) override;
    // Answers when xdg-open has ended, from the main loop's watch on it.
    void open_path(const std::string& path, std::function<void(Result<void>)> done) override;
    // Shows the item in the file manager; without one on D-Bus, opens its folder.
    Result<void> reveal(const std::string& path) override;
};

// Starts `xdg-open target` without a shell and leaves it running; the main loop
// reaps it, and hands its end to `ended` when one is given.
Result<void> xdg_open(const std::string& target, std::function<void(Result<void>)> ended = {});

}  // namespace kestrine::gtk
