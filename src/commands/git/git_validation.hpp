#pragma once
// Checks of the page's texts before they become Git arguments.

#include <string>

#include "commands/git/git_runner.hpp"

namespace kestrine::git {

Result<void> validate_remote(const GitRunner& git, const std::string& cwd, const std::string& name);
Result<void> validate_branch_name(const GitRunner& git, const std::string& cwd, const std::string& name);
// The accepted URL or path, without surrounding white space.
Result<std::string> validate_remote_url(const std::string& url);
// A clean path relative to the repository: no "..", not absolute, not starting with ".".
Result<void> validate_path(const std::string& path);
Result<bool> reference_exists(const GitRunner& git, const std::string& cwd, const std::string& reference);

}  // namespace kestrine::git
