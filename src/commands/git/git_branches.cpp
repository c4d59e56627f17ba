/*
 * Lists local and remote-tracking branches from one for-each-ref call and asks separately which
 * branch HEAD points at. Each printed line holds four NUL-separated fields, which the parser turns
 * into records without running Git itself. The separate question also gives an answer in a
 * repository without commits, where the current branch has no reference to list yet.
 */
#include "commands/git/git_branches.hpp"

#include "commands/git/git_text.hpp"

namespace kestrine::git {

namespace {

constexpr std::string_view local_prefix = "refs/heads/";
constexpr std::string_view remote_prefix = "refs/remotes/";

// Keeps empty fields, so a branch without symref or upstream still yields four. The last field
// runs to the end of the line, and an empty line gives one empty field. The views point into the
// caller's text.
std::vector<std::string_view> split_at_nul(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        std::size_t end = line.find('\0', start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

}  // namespace

Result<std::vector<GitBranch>> parse_branch_listing(std::string_view text) {
    std::vector<GitBranch> branches;
    for (const auto& line : split_lines(text)) {
        auto fields = split_at_nul(line);
        if (fields.size() != 4) return fail("Git returned an invalid branch list");
        std::string_view refname = fields[0], symref = fields[1], upstream = fields[2], head = fields[3];
        GitBranch branch{.reference = std::string(refname)};
        if (refname.starts_with(remote_prefix)) {
            if (!symref.empty()) continue;  // a remote's HEAD pointer
            branch.name = std::string(refname.substr(remote_prefix.size()));
            branch.remote = true;
        } else if (refname.starts_with(local_prefix)) {
            branch.name = std::string(refname.substr(local_prefix.size()));
            branch.current = head == "*";
        } else {
            // Neither prefix matched, so the line is dropped without failing the listing.
            continue;
        }
        if (!upstream.empty()) branch.upstream = std::string(upstream);
        branches.push_back(std::move(branch));
    }
    return branches;
}

Result<GitBranches> branches_at(const GitRunner& git, const std::string& root) {
    auto listing = KESTRINE_TRY(run_git_text(git, root, {"for-each-ref", "--sort=refname",
                                                          "--format=%(refname)%00%(symref)%00%(upstream:short)%00%(HEAD)",
                                                          "refs/heads/", "refs/remotes/"}));

    auto head = KESTRINE_TRY(git.run_git(root, {"symbolic-ref", "--quiet", "HEAD"}));
    std::optional<std::string> head_branch;
    // On a detached HEAD the command fails; the current branch then stays absent and the listing
    // is still returned.
    if (head.status.success()) {
        std::string reference = trim_white_space(output_text(head).value());
        if (reference.starts_with(local_prefix)) head_branch = reference.substr(local_prefix.size());
    }

    auto branches = KESTRINE_TRY(parse_branch_listing(listing));
    return GitBranches{std::move(branches), std::move(head_branch)};
}

}  // namespace kestrine::git
