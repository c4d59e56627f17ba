#pragma once
// Local and remote-tracking branches, and switching or creating a branch.

#include <optional>
#include <string>
#include <string_view>

#include "commands/git/git_records.hpp"
#include "commands/git/git_runner.hpp"

namespace kestrine::git {

Result<GitBranches> branches_at(const GitRunner& git, const std::string& root);
// The lines of the for-each-ref listing, in Git's order.
Result<std::vector<GitBranch>> parse_branch_listing(std::string_view text);

// "switch" to `reference` or "create" the branch `name`; the answer is a sentence for the user.
Result<std::string> branch_at(const GitRunner& git, const std::string& root, const std::string& action,
                              const std::optional<std::string>& reference, const std::optional<std::string>& name);

}  // namespace kestrine::git
