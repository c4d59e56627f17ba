/*
 * Builds the repository status by running several Git commands in turn and parsing their text. The
 * porcelain output is split into a branch header and changed entries; the header is then taken
 * apart into branch, upstream and counts, and the entries are handed on for line counts. Remotes
 * are queried last, with separate runs for each name. A failure of the root check, the status run
 * or a remote query fails the whole result, while line counts may be absent from it.
 */
#include "commands/git/git_status.hpp"

#include <array>

#include "commands/git/git_line_stats.hpp"
#include "commands/git/git_repo_root.hpp"
#include "commands/git/git_text.hpp"

namespace kestrine::git {

namespace {

constexpr std::array<std::string_view, 2> unborn_prefixes{"No commits yet on ", "Initial commit on "};
// branch_tracking cuts the length of the first prefix whichever one matched, so both must be
// equally long.
static_assert(unborn_prefixes[0].size() == unborn_prefixes[1].size());

// Renames and copies are followed by one more field with the old path, which the parser must
// consume.
bool names_original_path(char index, char worktree) {
    return index == 'C' || index == 'R' || worktree == 'R' || worktree == 'C';
}

// Commits ahead and behind, from the bracket text such as "ahead 2, behind 1".
void read_counts(std::string_view brackets, BranchTracking& tracking) {
    while (true) {
        // For "ahead 2, behind 1" the comma is at 7, so the first part is "ahead 2" and dropping 9
        // characters leaves "behind 1". Text such as "gone" matches neither and leaves both counts
        // as they were.
        std::size_t comma = brackets.find(", ");
        std::string_view part = brackets.substr(0, comma);
        if (part.starts_with("ahead ")) tracking.ahead = parse_unsigned(part.substr(6)).value_or(0);
        else if (part.starts_with("behind ")) tracking.behind = parse_unsigned(part.substr(7)).value_or(0);
        if (comma == std::string_view::npos) return;
        brackets.remove_prefix(comma + 2);
    }
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view digits) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. At
        // 1844674407370955161 a next digit of 5 still fits and 6 does not.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

ParsedStatus parse_status(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\0', start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    ParsedStatus parsed;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string_view field = fields[i];
        // Also skips the empty field left after the final NUL.
        if (field.size() < 3) continue;
        if (field.starts_with("## ")) {
            parsed.header = field.substr(3);
        } else if (field.size() >= 4 && field[2] == ' ') {
            GitEntry entry{.path = std::string(field.substr(3)),
                           .index = std::string(1, field[0]),
                           .worktree = std::string(1, field[1])};
            // With -z the new path comes first and the old one after it: "R  new", "old" makes one
            // entry. Advancing i keeps the old path from being read as an entry of its own.
            if (names_original_path(field[0], field[1]) && i + 1 < fields.size()) entry.original_path = std::string(fields[++i]);
            parsed.entries.push_back(std::move(entry));
        }
    }
    return parsed;
}

bool is_unborn_header(std::string_view header) {
    for (auto prefix : unborn_prefixes)
        if (header.starts_with(prefix)) return true;
    return false;
}

BranchTracking branch_tracking(std::string_view header) {
    BranchTracking tracking;
    if (is_unborn_header(header)) {
        // "No commits yet on main...origin/main [gone]" names the branch before the "...".
        std::string_view branch = header.substr(unborn_prefixes[0].size());
        tracking.head_branch = std::string(branch.substr(0, branch.find("...")));
        return tracking;
    }
    // A detached HEAD has no branch name to report, so both names stay absent.
    if (header == "HEAD" || header.empty() || header.starts_with("HEAD (")) return tracking;
    std::size_t dots = header.find("...");
    if (dots == std::string_view::npos) {
        tracking.head_branch = std::string(header);
        return tracking;
    }
    tracking.head_branch = std::string(header.substr(0, dots));
    std::string_view rest = header.substr(dots + 3);
    std::size_t bracket = rest.find(" [");
    // For "main...origin/main [ahead 2]" the upstream is "origin/main". Without a bracket, substr
    // with npos takes the rest and both counts stay 0.
    tracking.upstream = std::string(rest.substr(0, bracket));
    if (bracket == std::string_view::npos) return tracking;
    std::string_view counts = rest.substr(bracket + 2);
    while (counts.ends_with(']')) counts.remove_suffix(1);
    read_counts(counts, tracking);
    return tracking;
}

Result<std::vector<std::string>> remote_names(const GitRunner& git, const std::string& root) {
    auto text = KESTRINE_TRY(run_git_text(git, root, {"remote"}));
    return split_lines(text);
}

Result<std::vector<std::string>> remote_urls(const GitRunner& git, const std::string& root, const std::string& name,
                                             bool push) {
    std::vector<std::string> args{"remote", "get-url", "--all"};
    if (push) args.push_back("--push");
    // The "--" keeps a name that starts with a dash from being read as an option.
    args.insert(args.end(), {"--", name});
    auto text = KESTRINE_TRY(run_git_text(git, root, std::move(args)));
    return split_lines(text);
}

Result<std::vector<GitRemote>> remotes_at(const GitRunner& git, const std::string& root) {
    auto names = KESTRINE_TRY(remote_names(git, root));
    std::vector<GitRemote> remotes;
    for (auto& name : names) {
        auto fetch = KESTRINE_TRY(remote_urls(git, root, name, false));
        auto push = KESTRINE_TRY(remote_urls(git, root, name, true));
        // A remote may have several addresses; the first of each kind is kept, and an empty text
        // stands for none.
        auto first = [](const std::vector<std::string>& urls) { return urls.empty() ? std::string() : urls.front(); };
        remotes.push_back({std::move(name), first(fetch), first(push)});
    }
    return remotes;
}

Result<GitStatus> status_at(const GitRunner& git, const std::string& cwd) {
    auto found = KESTRINE_TRY(repo_root(git, cwd));
    if (!found) return GitStatus{};
    const std::string& root = *found;

    auto text = KESTRINE_TRY(run_git_text(git, root, {"status", "--porcelain=v1", "--branch", "--ahead-behind", "-z", "--untracked-files=all"}));
    ParsedStatus parsed = parse_status(text);
    BranchTracking tracking = branch_tracking(parsed.header);

    std::optional<GitLineStats> stats = GitLineStats{};
    // A clean tree skips the extra queries and keeps the default counts. This must run before
    // parsed.header and parsed.entries are moved into the result.
    if (!parsed.entries.empty()) stats = populate_line_stats(git, root, parsed.entries, is_unborn_header(parsed.header));

    auto remotes = KESTRINE_TRY(remotes_at(git, root));
    return GitStatus{
        .root = root,
        .branch = std::move(parsed.header),
        .head_branch = std::move(tracking.head_branch),
        .upstream = std::move(tracking.upstream),
        .ahead = tracking.ahead,
        .behind = tracking.behind,
        .remotes = std::move(remotes),
        .entries = std::move(parsed.entries),
        .stats = stats,
    };
}

}  // namespace kestrine::git
