#pragma once
// Added and deleted lines per status entry and for the whole change set.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/git/git_records.hpp"
#include "commands/git/git_runner.hpp"

namespace kestrine::git {

struct NumstatRecord {
    std::string path;  // for a rename, the new path
    std::optional<std::string> original_path;
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
    bool binary = false;
};

// Absent when the query failed, timed out or printed something unreadable.
using NumstatList = std::optional<std::vector<NumstatRecord>>;

// The numstat query: no extra arguments for unstaged changes, "--cached" for
// staged ones, "HEAD" against the last commit.
GitRun numstat_run(const GitRunner& git, const std::string& root, std::vector<std::string> extra);
NumstatList numstat_of(const Result<GitOutput>& run);
NumstatList parse_numstat(std::string_view bytes);

// The records of one list by path, so each entry finds its own at once. A
// record is listed under its path and, for a rename, its original path too.
// The list must outlive the index.
class NumstatIndex {
public:
    explicit NumstatIndex(const NumstatList& records);

    bool known() const { return known_; }
    // Records whose path is `path`.
    const std::vector<const NumstatRecord*>& by_path(const std::string& path) const;
    // Whether a record's path or original path is `path`.
    bool names(const std::string& path) const;

private:
    bool known_ = false;
    std::unordered_map<std::string, std::vector<const NumstatRecord*>> by_path_;
    std::unordered_set<std::string> original_paths_;
};

// The summed records naming `path` (or `original`); absent records give absent.
std::optional<GitLineStats> entry_stats(const NumstatIndex& records, const std::string& path,
                                        const std::optional<std::string>& original);

// Fills the three statistics of every entry and returns the total, null when
// any count it needs is unknown.
std::optional<GitLineStats> populate_line_stats(const GitRunner& git, const std::string& root,
                                                std::vector<GitEntry>& entries, bool unborn);

}  // namespace kestrine::git
