#pragma once
// Whether a folder is the working-tree root of a Git repository.

#include <optional>
#include <string>

#include "commands/git/git_runner.hpp"

namespace kestrine::git {

// The root as Git printed it (trimmed), or nothing when `cwd` is in no
// repository. A folder inside a repository but not its root is refused.
Result<std::optional<std::string>> repo_root(const GitRunner& git, const std::string& cwd);

// The root, with "Not a Git repository" when `cwd` is in no repository.
Result<std::string> required_repo_root(const GitRunner& git, const std::string& cwd);

// The canonical absolute form of a path, or the system's error text.
Result<std::string> canonical_path(const std::string& path);

}  // namespace kestrine::git
