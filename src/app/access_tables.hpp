#pragma once
// Which framework facility operations the application's pages may call, from
// which windows, and what the file-access and opener facilities may reach.

#include <string>
#include <string_view>
#include <vector>

#include "platform/access/command_authority.hpp"
#include "platform/access/scopes.hpp"

namespace kestrine {

// The labels of the application's own windows: "main", "canvas", "canvas-…",
// "preview-<id>", "feedback-window".
std::vector<std::string> app_window_patterns();

// Every granted operation, keyed "facility.operation", one local-only grant each.
CommandAuthority build_command_authority();

std::vector<std::string> opener_allow_patterns();
// Global file-access patterns: none, so files are reached only after the user picks them.
PatternScope file_access_global_scope();
AccessScopes build_access_scopes();

// A window-label pattern: letters, digits, '-', '/', ':', '_' and '*', not empty.
bool is_valid_window_pattern(std::string_view pattern);

}  // namespace kestrine
