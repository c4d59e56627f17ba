#pragma once
// Publishing to a remote, and preparing a folder's repository and remotes.

#include <optional>
#include <string>

#include "commands/git/git_runner.hpp"

namespace kestrine::git {

// Pushes HEAD to `branch` on `remote` and makes it the current branch's upstream.
Result<std::string> push_at(const GitRunner& git, const std::string& root, const std::string& remote,
                            const std::string& branch);
// A failed push's text, with the prefix that tells an authentication problem from the rest.
std::string push_error(const std::string& message);

// "init" a repository in `cwd`, or "set_remote" with one fetch and one push URL.
Result<std::string> configure_at(const GitRunner& git, const std::string& cwd, const std::string& action,
                                 const std::optional<std::string>& remote, const std::optional<std::string>& url);

}  // namespace kestrine::git
