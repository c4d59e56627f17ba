#pragma once
// The application context: the constant description the host is built from.

#include "platform/app_context.hpp"
#include "platform/page_table.hpp"
#include "platform/result.hpp"

namespace kestrine {

// Fills the configuration record, icon, package information and access tables,
// and checks the values that must parse (development server, version, window patterns).
Result<AppContext> build_context(const PageTable& pages);

// A glowing ring, orange on its left and cyan to white on its right, on black.
const WindowIcon& default_window_icon();

}  // namespace kestrine
