/*
 * Works out line counts for status entries and their total. Several numstat queries run together,
 * their output is parsed into lists, and each list is indexed by path so that every merged entry
 * can pick its own records. Files that Git's diff does not cover are counted from disk in a
 * separate job. Throughout, an absent value means unknown and zero means known to be unchanged,
 * and one unknown part makes the total unknown.
 */
#include "commands/git/git_line_stats.hpp"

#include <future>
#include <memory>

#include "commands/git/git_status.hpp"
#include "commands/git/git_untracked.hpp"
#include "platform/text.hpp"

namespace kestrine::git {

namespace {

// A known zero, used where a side has no change; it must not be confused with an absent count.
const GitLineStats no_change{};

bool add_checked(std::uint64_t& sum, std::uint64_t value) {
    // Unsigned addition wraps around, so the room left is tested first. With `sum` at UINT64_MAX -
    // 1 and `value` at 2, the sum is above UINT64_MAX - 2 and nothing is added.
    if (sum > UINT64_MAX - value) return false;
    sum += value;
    return true;
}

// Adds `stats` into `total`; an overflow makes the total unknown.
void add_to(std::optional<GitLineStats>& total, const GitLineStats& stats) {
    // Once unknown, a total stays unknown, whatever is added later.
    if (!total) return;
    // The additions may already be in when the deletions overflow; dropping the whole total leaves
    // no half-added sum behind.
    if (!add_checked(total->additions, stats.additions) || !add_checked(total->deletions, stats.deletions)) {
        total.reset();
        return;
    }
    total->binary = total->binary || stats.binary;
}

// Git marks conflicts with seven letter pairs. Five contain a U; AA and DD do not and are tested
// by themselves.
bool is_unmerged(const GitEntry& entry) {
    return entry.index == "U" || entry.worktree == "U" || (entry.index == "A" && entry.worktree == "A") ||
           (entry.index == "D" && entry.worktree == "D");
}

// Splits "added, tab, deleted, tab, path". For "12\t3\ta.c" the tabs are at 2 and 4, which gives
// "12", "3" and the path from position 5. The path may itself contain tabs, as only the first two
// count.
std::optional<NumstatRecord> parse_counts(std::string_view field) {
    std::size_t first_tab = field.find('\t');
    if (first_tab == std::string_view::npos || first_tab + 1 == field.size()) return std::nullopt;
    std::size_t second_tab = field.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) return std::nullopt;
    std::string_view added = field.substr(0, first_tab);
    std::string_view deleted = field.substr(first_tab + 1, second_tab - first_tab - 1);
    NumstatRecord record;
    // Git prints a dash in both places for a binary file, which has no line counts; the numbers
    // stay zero and the flag carries the meaning.
    if (added == "-" && deleted == "-") {
        record.binary = true;
    } else {
        auto additions = parse_unsigned(added);
        auto deletions = parse_unsigned(deleted);
        if (!additions || !deletions) return std::nullopt;
        record.additions = *additions;
        record.deletions = *deletions;
    }
    record.path = lossy_utf8(field.substr(second_tab + 1));
    return record;
}

std::optional<GitLineStats> added_file_stats(const AddedFileMap& added, const std::string& path) {
    // A path missing from the map and a path stored without a count both come out as unknown.
    auto found = added.find(path);
    return found == added.end() ? std::nullopt : found->second;
}

// The counting job runs on the blocking pool; a job that throws or is dropped counts nothing.
AddedFileMap count_on_blocking_pool(Runtime& runtime, const std::string& root, std::vector<std::string> paths,
                                    DiffKindMap kinds) {
    auto promise = std::make_shared<std::promise<AddedFileMap>>();
    auto counted = promise->get_future();
    runtime.spawn_blocking([promise, root, paths = std::move(paths), kinds = std::move(kinds)] {
        try {
            promise->set_value(count_added_files(root, paths, kinds));
        } catch (...) {
            promise->set_value({});
        }
    });
    try {
        return counted.get();
    } catch (const std::future_error&) {
        return {};
    }
}

void fill_entry(GitEntry& entry, bool unborn, const NumstatIndex& combined, const NumstatIndex& staged,
                const NumstatIndex& unstaged, const AddedFileMap& added) {
    // The old path matters only to the side that did the renaming. For index "R" and worktree "M",
    // the staged count looks under both names and the unstaged count under the new one alone.
    auto renamed_from = [&](const std::string& letter) {
        return letter == "R" ? entry.original_path : std::optional<std::string>();
    };
    if (entry.index == " " || entry.index == "?") entry.staged_stats = no_change;
    else entry.staged_stats = entry_stats(staged, entry.path, renamed_from(entry.index));

    // `git diff` does not list untracked files, so their count comes from the counting job and not
    // from a numstat list.
    if (entry.index == "?") entry.unstaged_stats = added_file_stats(added, entry.path);
    else if (entry.worktree == " ") entry.unstaged_stats = no_change;
    else entry.unstaged_stats = entry_stats(unstaged, entry.path, renamed_from(entry.worktree));

    // Without a commit, the file as it is on disk is the whole change, and a file deleted from
    // disk leaves none. On a branch with commits, an untracked path that the HEAD comparison also
    // names, such as a file removed from the index but kept on disk, is left unknown, since its
    // lines would otherwise be counted on top of that record.
    if (unborn) entry.stats = entry.worktree == "D" ? no_change : added_file_stats(added, entry.path);
    else if (entry.index == "?") entry.stats = combined.names(entry.path) ? std::nullopt : entry.unstaged_stats;
    else entry.stats = entry_stats(combined, entry.path, entry.original_path);
}

}  // namespace

GitRun numstat_run(const GitRunner& git, const std::string& root, std::vector<std::string> extra) {
    std::vector<std::string> args{"-c",          "diff.autoRefreshIndex=false", "diff",
                                  "--numstat",   "-z",
                                  "--no-ext-diff", "--no-textconv",            "--find-renames"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The closing "--" makes Git read "HEAD" in `extra` as a revision, even if a file has that
    // name.
    args.push_back("--");
    return GitRun{.cwd = root, .args = std::move(args), .bound = git.limits().statistics};
}

NumstatList numstat_of(const Result<GitOutput>& run) {
    // A failed query must not become an empty list, which would read as "nothing changed".
    if (!run || !run.value().status.success()) return std::nullopt;
    return parse_numstat(run.value().out);
}

NumstatList parse_numstat(std::string_view bytes) {
    std::vector<NumstatRecord> records;
    // Empty output is a valid answer and gives a known list without records.
    if (bytes.empty()) return records;
    // With -z every field ends in a zero byte, so a missing last one means the output broke off.
    // The final byte is then removed to keep the split from yielding an extra empty field.
    if (bytes.back() != '\0') return std::nullopt;
    bytes.remove_suffix(1);
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        std::size_t end = bytes.find('\0', start);
        // For the last field `end` is npos, and substr shortens the oversized length to what is
        // left.
        fields.push_back(bytes.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto record = parse_counts(fields[i]);
        // One unreadable record discards the whole list, because a partial list would give counts
        // that are too low.
        if (!record) return std::nullopt;
        if (record->path.empty()) {
            // A rename in the -z form: the old path and the new path follow as fields of their own.
            if (i + 2 >= fields.size() || fields[i + 2].empty()) return std::nullopt;
            record->original_path = lossy_utf8(fields[i + 1]);
            record->path = lossy_utf8(fields[i + 2]);
            // The fields "1\t0\t", "old.c" and "new.c" form one record: `i` goes from 0 to 2 here,
            // and the loop's own step takes it to 3.
            i += 2;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

NumstatIndex::NumstatIndex(const NumstatList& records) : known_(records.has_value()) {
    if (!records) return;
    for (const auto& record : *records) {
        // The map holds pointers into the list, so the list must not be moved from, grown or
        // changed while the index is in use.
        by_path_[record.path].push_back(&record);
        if (record.original_path) original_paths_.insert(*record.original_path);
    }
}

const std::vector<const NumstatRecord*>& NumstatIndex::by_path(const std::string& path) const {
    // by_path returns a reference, so the empty answer has to be an object that outlives the call.
    static const std::vector<const NumstatRecord*> none;
    auto found = by_path_.find(path);
    return found == by_path_.end() ? none : found->second;
}

bool NumstatIndex::names(const std::string& path) const {
    return by_path_.contains(path) || original_paths_.contains(path);
}

std::optional<GitLineStats> entry_stats(const NumstatIndex& records, const std::string& path,
                                        const std::optional<std::string>& original) {
    if (!records.known()) return std::nullopt;
    // Starting from zero means that a path without a record in a known list counts as unchanged,
    // not as unknown.
    std::optional<GitLineStats> sum = GitLineStats{};
    auto add_records_of = [&](const std::string& named) {
        for (const NumstatRecord* record : records.by_path(named))
            add_to(sum, {record->additions, record->deletions, record->binary});
    };
    add_records_of(path);
    // If Git did not pair the rename, the old name has a record of its own: 10 deletions there and
    // 10 additions under the new name sum to 10 and 10. Equal names are skipped so that nothing is
    // counted twice.
    if (original && *original != path) add_records_of(*original);
    return sum;
}

std::optional<GitLineStats> populate_line_stats(const GitRunner& git, const std::string& root,
                                                std::vector<GitEntry>& entries, bool unborn) {
    std::vector<std::string> untracked;
    for (const auto& entry : entries)
        if (!is_unmerged(entry) && (unborn || entry.index == "?")) untracked.push_back(entry.path);

    // The queries run at the same time; a branch without a commit has nothing to compare with.
    std::vector<GitRun> runs{numstat_run(git, root, {"--cached"}), numstat_run(git, root, {})};
    if (!unborn) runs.push_back(numstat_run(git, root, {"HEAD"}));
    // This has to read `untracked` before the counting job below takes the vector over by move.
    auto kinds_run = diff_kinds_run(git, root, untracked);
    bool asks_kinds = kinds_run.has_value();
    if (asks_kinds) runs.push_back(std::move(*kinds_run));
    auto outcomes = git.run_git_together(runs);
    // Outcomes are read by the position of their query: staged, unstaged, then HEAD if there is a
    // commit. The kinds query is added last and read from the back, because its index is 2 or 3
    // depending on `unborn`.
    NumstatList staged = numstat_of(outcomes[0]);
    NumstatList unstaged = numstat_of(outcomes[1]);
    NumstatList combined = unborn ? std::nullopt : numstat_of(outcomes[2]);
    DiffKindMap kinds = asks_kinds ? diff_kinds_of(outcomes.back()) : DiffKindMap{};

    AddedFileMap added;
    if (!untracked.empty()) added = count_on_blocking_pool(git.runtime(), root, std::move(untracked), std::move(kinds));

    std::optional<GitLineStats> total;
    if (unborn) {
        total = GitLineStats{};
    } else if (combined) {
        total = GitLineStats{};
        for (const auto& record : *combined) add_to(total, {record.additions, record.deletions, record.binary});
    }
    // These point into the three lists above, which live until the function returns.
    NumstatIndex combined_index(combined), staged_index(staged), unstaged_index(unstaged);
    for (auto& entry : entries) {
        // A conflicted entry keeps its statistics as they came in, and its presence alone makes
        // the total unknown. The loop still goes on to fill the other entries.
        if (is_unmerged(entry)) {
            total.reset();
            continue;
        }
        fill_entry(entry, unborn, combined_index, staged_index, unstaged_index, added);
        // The HEAD list already put tracked files into the total, so only untracked ones are
        // added. With 5 additions and 2 deletions from the list and an untracked file of 10 lines,
        // the total becomes 15 and 2.
        if (!unborn && entry.index != "?") continue;
        if (entry.stats) add_to(total, *entry.stats);
        else total.reset();
    }
    return total;
}

}  // namespace kestrine::git
