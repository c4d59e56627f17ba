/*
 * Switches a repository to an existing branch or creates a new one. A repository in the middle of
 * a merge, rebase or similar operation, or without a commit, is refused first. A planner then
 * turns the user's choice into the closing arguments of git switch and a success sentence. That
 * command runs last, so a refusal at any step comes before it, and the sentence is returned only
 * once Git has succeeded.
 */
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "commands/git/git_branches.hpp"
#include "commands/git/git_status.hpp"
#include "commands/git/git_text.hpp"
#include "commands/git/git_validation.hpp"
#include "platform/nul_text.hpp"

namespace kestrine::git {

namespace {

struct OperationMarker {
    std::string_view name;
    std::string_view operation;
};

// Files or folders that Git keeps in its directory while an operation is unfinished. The first one
// found names the operation, so order matters: a cherry-pick of several commits can leave both
// CHERRY_PICK_HEAD and "sequencer", and is reported as a cherry-pick.
constexpr std::array<OperationMarker, 7> operation_markers{{
    {"MERGE_HEAD", "merge"},
    {"rebase-merge", "rebase"},
    {"rebase-apply", "rebase or am"},
    {"CHERRY_PICK_HEAD", "cherry-pick"},
    {"REVERT_HEAD", "revert"},
    {"sequencer", "sequencer"},
    {"BISECT_START", "bisect"},
}};

constexpr std::string_view local_prefix = "refs/heads/";
constexpr std::string_view remote_prefix = "refs/remotes/";
constexpr std::string_view exact_reference_message = "Choose an exact local or remote branch reference";

// The prepared Git arguments of the switch and the sentence that reports its success.
struct SwitchPlan {
    // Appended after the fixed options in branch_at; the "--" inside it keeps what follows from
    // being read as an option.
    std::vector<std::string> tail;
    std::string success;
};

// Only ENOENT counts as absent. Any other error, such as a denied permission, is passed on, so an
// unreadable marker is not taken for a finished operation. A NUL is refused because c_str() would
// end the path there.
Result<bool> exists(const std::string& path) {
    KESTRINE_TRY(refuse_nul(path));
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    return fail(process::system_error_text(errno));
}

Result<void> no_operation_in_progress(const GitRunner& git, const std::string& root) {
    // In a linked worktree this is the worktree's own Git directory, where its markers lie. An
    // absolute path also makes the stat independent of this process's working directory.
    auto printed = KESTRINE_TRY(run_git_text(git, root, {"rev-parse", "--absolute-git-dir"}));
    std::string git_dir = trim_white_space(printed);
    for (const auto& marker : operation_markers) {
        auto found = KESTRINE_TRY(exists(git_dir + "/" + std::string(marker.name)));
        if (found)
            return fail("Finish or abort the ongoing " + std::string(marker.operation) +
                        " in the terminal before changing branches");
    }
    return {};
}

Result<void> has_first_commit(const GitRunner& git, const std::string& root) {
    // On a branch without commits HEAD resolves to nothing and Git exits with a failure; that
    // status is the answer, not an error to pass on.
    auto run = KESTRINE_TRY(git.run_git(root, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}));
    if (!run.status.success()) return fail("Create the first commit before creating or switching branches");
    return {};
}

Result<SwitchPlan> plan_create(const GitRunner& git, const std::string& root, const std::optional<std::string>& name) {
    if (!name) return fail("Enter a new branch name");
    KESTRINE_TRY(validate_branch_name(git, root, *name));
    // Starts at the current commit, and --no-track leaves the branch without an upstream whatever
    // the Git configuration says.
    return SwitchPlan{{"--no-track", "--create", *name, "--", "HEAD"}, "Created and switched to branch " + *name};
}

Result<void> check_reference_shape(const GitRunner& git, const std::string& root, const std::string& reference) {
    // The lower bound of 11 is the length of "refs/heads/" itself, so that bare prefix passes here
    // and is refused by check-ref-format for its trailing slash. Later code relies on the prefix
    // test: a reference that is not local must be remote.
    bool shaped = reference.size() >= 11 && reference.size() <= 2048 &&
                  (reference.starts_with(local_prefix) || reference.starts_with(remote_prefix)) &&
                  !any_character(reference, is_space_or_control);
    if (!shaped) return fail(std::string(exact_reference_message));
    auto run = KESTRINE_TRY(git.run_git(root, {"check-ref-format", reference}));
    if (!run.status.success()) return fail(std::string(exact_reference_message));
    return {};
}

// The configured remote that the remote part names, longest name first, so
// "origin/mirror/x" belongs to "origin/mirror" rather than "origin".
Result<std::string> local_name_of(const GitRunner& git, const std::string& root, std::string_view remote_part) {
    auto names = KESTRINE_TRY(remote_names(git, root));
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // The slash must follow the name directly: with the remote "origin", "origin/fix/a" gives
    // "fix/a", while "originals/a" does not match.
    for (const auto& name : names)
        if (remote_part.starts_with(name) && remote_part.substr(name.size()).starts_with('/'))
            return std::string(remote_part.substr(name.size() + 1));
    return fail("The selected remote branch has no configured remote");
}

Result<SwitchPlan> plan_remote_switch(const GitRunner& git, const std::string& root, const std::string& reference) {
    // This succeeds only for a reference that points at another one, as refs/remotes/origin/HEAD
    // usually does.
    auto symbolic = KESTRINE_TRY(git.run_git(root, {"symbolic-ref", "--quiet", reference}));
    if (symbolic.status.success()) return fail("Choose a remote branch, not a symbolic remote HEAD");
    std::string remote_part = reference.substr(remote_prefix.size());
    auto local = KESTRINE_TRY(local_name_of(git, root, remote_part));
    const std::string& name = local;
    KESTRINE_TRY(validate_branch_name(git, root, name));
    auto taken = KESTRINE_TRY(reference_exists(git, root, std::string(local_prefix) + name));
    if (taken)
        return fail("Local branch " + name +
                    " already exists. Select that local branch instead; its tracking configuration was not changed");
    // Passing the full reference keeps a tag or local branch of the same short name from being
    // picked. For refs/remotes/origin/fix the new branch is "fix" and the sentence names
    // "origin/fix".
    return SwitchPlan{{"--create", name, "--track=direct", "--", reference},
                      "Created local branch " + name + " tracking " + remote_part};
}

Result<SwitchPlan> plan_switch(const GitRunner& git, const std::string& root, const std::optional<std::string>& reference) {
    if (!reference) return fail("Choose a branch first");
    KESTRINE_TRY(check_reference_shape(git, root, *reference));
    auto present = KESTRINE_TRY(reference_exists(git, root, *reference));
    if (!present) return fail("The selected branch no longer exists; refresh the branch list");
    if (!reference->starts_with(local_prefix)) return plan_remote_switch(git, root, *reference);
    // git switch takes the short name, so "refs/heads/fix" becomes "fix".
    std::string name = reference->substr(local_prefix.size());
    KESTRINE_TRY(validate_branch_name(git, root, name));
    return SwitchPlan{{"--", name}, "Switched to branch " + name};
}

}  // namespace

Result<std::string> branch_at(const GitRunner& git, const std::string& root, const std::string& action,
                              const std::optional<std::string>& reference, const std::optional<std::string>& name) {
    if (action != "switch" && action != "create") return fail("Unsupported Git branch operation");
    KESTRINE_TRY(no_operation_in_progress(git, root));
    KESTRINE_TRY(has_first_commit(git, root));
    // Each action reads only its own input: create ignores the reference, switch ignores the name.
    auto plan = KESTRINE_TRY(action == "create" ? plan_create(git, root, name) : plan_switch(git, root, reference));

    // --no-guess stops Git from creating a tracking branch when the name is missing locally, and
    // --no-overwrite-ignore makes it abort rather than replace ignored files that are in the way.
    std::vector<std::string> args{"switch", "--no-guess", "--no-recurse-submodules", "--no-overwrite-ignore"};
    args.insert(args.end(), plan.tail.begin(), plan.tail.end());
    KESTRINE_TRY(run_git_text(git, root, std::move(args)));
    return std::move(plan.success);
}

}  // namespace kestrine::git
