/*
 * Stages or unstages one file, or commits the index, by running Git in the repository root. A
 * stage or unstage is first checked against a fresh status, and the entry found there also
 * supplies the old path of a rename. A commit skips that check and takes whatever is staged.
 */
#include "commands/git/git_change.hpp"

#include <algorithm>

#include "commands/git/git_repo_root.hpp"
#include "commands/git/git_status.hpp"
#include "commands/git/git_text.hpp"
#include "commands/git/git_validation.hpp"

namespace kestrine::git {

namespace {

Result<std::string> commit_at(const GitRunner& git, const std::string& root, const std::optional<std::string>& message) {
    if (!message) return fail("Commit message is required");
    std::string trimmed = trim_white_space(*message);
    if (trimmed.empty()) return fail("Commit message is required");
    // The limit counts bytes after trimming, so text outside ASCII reaches it with fewer
    // characters.
    if (trimmed.size() > commit_message_limit) return fail("Commit message is too long");
    return run_git_text(git, root, {"commit", "-m", trimmed});
}

// The file must still be listed as changed when the user acts on it.
Result<GitEntry> current_entry(const GitRunner& git, const std::string& cwd, const std::string& path) {
    auto status = KESTRINE_TRY(status_at(git, cwd));
    auto& entries = status.entries;
    // Compares the current path only, so a renamed file is found by its new name and not by its
    // old one.
    auto found = std::find_if(entries.begin(), entries.end(), [&](const GitEntry& entry) { return entry.path == path; });
    if (found == entries.end()) return fail("File status has changed; refresh and retry");
    return std::move(*found);
}

Result<std::string> stage_or_unstage(const GitRunner& git, const std::string& cwd, const std::string& root,
                                     bool stage, const std::optional<std::string>& path) {
    if (!path) return fail("Choose a file first");
    KESTRINE_TRY(validate_path(*path));
    auto entry = KESTRINE_TRY(current_entry(git, cwd, *path));
    auto probe = KESTRINE_TRY(git.run_git(root, {"rev-parse", "--verify", "HEAD"}));
    // False on a branch without commits, where git restore --staged has no HEAD to restore from.
    bool has_commit = probe.status.success();

    std::vector<std::string> args;
    if (stage) args = {"add", "--", *path};
    else if (has_commit) args = {"restore", "--staged", "--", *path};
    else args = {"rm", "--cached", "-f", "--", *path};  // no commit yet: the file leaves the index, not the disk
    // A rename is staged or unstaged on both of its paths.
    const auto& previous = entry.original_path;
    // With a.txt renamed to b.txt in the index, unstaging b.txt alone would leave the removal of
    // a.txt staged. Staging such an entry again needs only the new path, because the index already
    // holds the rename. A rename seen in the worktree needs both paths either way.
    if (previous && ((!stage && entry.index == "R") || entry.worktree == "R")) {
        KESTRINE_TRY(validate_path(*previous));
        args.push_back(*previous);
    }
    return run_git_text(git, root, std::move(args));
}

}  // namespace

Result<std::string> change_at(const GitRunner& git, const std::string& cwd, const std::string& action,
                              const std::optional<std::string>& path, const std::optional<std::string>& message) {
    auto root = KESTRINE_TRY(required_repo_root(git, cwd));
    if (action == "commit") return commit_at(git, root, message);
    if (action == "stage" || action == "unstage") return stage_or_unstage(git, cwd, root, action == "stage", path);
    return fail("Unsupported Git operation");
}

}  // namespace kestrine::git
