#pragma once
// The tray icon and its two-item menu.

#include "platform/application.hpp"

namespace kestrine {

Result<void> setup_tray(Application& app);

}  // namespace kestrine
