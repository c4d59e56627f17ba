#pragma once
// Staging and unstaging one file, and committing what is staged.

#include <optional>
#include <string>

#include "commands/git/git_runner.hpp"

namespace kestrine::git {

inline constexpr std::size_t commit_message_limit = 16'384;

// "stage" or "unstage" `path`, or "commit" with `message`; the answer is Git's standard output.
Result<std::string> change_at(const GitRunner& git, const std::string& cwd, const std::string& action,
                              const std::optional<std::string>& path, const std::optional<std::string>& message);

}  // namespace kestrine::git
