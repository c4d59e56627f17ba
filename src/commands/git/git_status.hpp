#pragma once
// The repository's status: branch header, remotes, changed paths and line counts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/git/git_records.hpp"
#include "commands/git/git_runner.hpp"

namespace kestrine::git {

struct ParsedStatus {
    std::string header;  // the branch line without its "## "; "" when there was none
    std::vector<GitEntry> entries;
};

struct BranchTracking {
    std::optional<std::string> head_branch;
    std::optional<std::string> upstream;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
};

// Fields of Git's NUL-separated porcelain status, version 1.
ParsedStatus parse_status(std::string_view text);
BranchTracking branch_tracking(std::string_view header);
// The header of a branch that has no commit yet.
bool is_unborn_header(std::string_view header);

Result<std::vector<std::string>> remote_names(const GitRunner& git, const std::string& root);
Result<std::vector<std::string>> remote_urls(const GitRunner& git, const std::string& root, const std::string& name,
                                             bool push);
Result<std::vector<GitRemote>> remotes_at(const GitRunner& git, const std::string& root);

// A folder in no repository gives the empty status, with a null root.
Result<GitStatus> status_at(const GitRunner& git, const std::string& cwd);

// A decimal number of at most 64 bits, with at most one leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view digits);

}  // namespace kestrine::git
