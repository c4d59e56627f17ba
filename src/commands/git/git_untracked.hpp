#pragma once
// Line counts of untracked files, read from the work tree under a shared time
// limit and byte budget, never following a symbolic link.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/git/git_records.hpp"
#include "commands/git/git_runner.hpp"

namespace kestrine::git {

// The state of a path's `diff` attribute.
enum class FileDiffKind { unspecified, set, unset, other };

using DiffKindMap = std::unordered_map<std::string, FileDiffKind>;
using AddedFileMap = std::unordered_map<std::string, std::optional<GitLineStats>>;

inline constexpr std::uint64_t counting_budget_bytes = 32 * 1024 * 1024;
inline constexpr std::uint64_t largest_counted_file = 8 * 1024 * 1024;
inline constexpr auto counting_time = std::chrono::milliseconds(250);

struct CountingBudget {
    std::uint64_t bytes_left = counting_budget_bytes;
    process::Clock::time_point deadline;
};

// The attribute query for `paths`; none when there are no paths.
std::optional<GitRun> diff_kinds_run(const GitRunner& git, const std::string& root, const std::vector<std::string>& paths);
// An empty map when the query failed or timed out.
DiffKindMap diff_kinds_of(const Result<GitOutput>& run);

std::optional<GitLineStats> count_added_file(const std::string& root, const std::string& path, FileDiffKind kind,
                                             CountingBudget& budget);
// The counting job: the paths in order, under one budget that starts now.
AddedFileMap count_added_files(const std::string& root, const std::vector<std::string>& paths, const DiffKindMap& kinds);

}  // namespace kestrine::git
