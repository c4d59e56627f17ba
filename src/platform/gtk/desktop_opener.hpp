#pragma once
// Hands URLs and paths to the desktop: xdg-open, and the file manager's
// ShowItems over D-Bus for revealing a file.

#include "platform/desktop_services.hpp"

namespace kestrine::gtk {

class DesktopOpener : public Opener {
public:
    Result<void> open_url(const std::string& url) override;
    Result<void> open_path(const std::string& path) override;
    // Shows the item in the file manager; without one on D-Bus, opens its folder.
    Result<void> reveal(const std::string& path) override;
};

// Starts `xdg-open target` without a shell and leaves it running; the main loop reaps it.
Result<void> xdg_open(const std::string& target);

}  // namespace kestrine::gtk
