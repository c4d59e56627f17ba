#pragma once
// The text difference of one changed file, or an untracked file's content, cut to 256 KiB.

#include <string>

#include "commands/git/git_records.hpp"
#include "commands/git/git_runner.hpp"

namespace kestrine::git {

inline constexpr std::size_t diff_text_limit = 256 * 1024;

Result<GitDiff> diff_at(const GitRunner& git, const std::string& cwd, const std::string& path, bool staged);
// The text whole when it fits the limit, else cut before the character that crosses it.
GitDiff cut_diff_text(std::string text);

}  // namespace kestrine::git
