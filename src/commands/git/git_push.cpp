/*
 * Pushes the current commit to one branch of one remote, after a chain of checks that each turn a
 * likely failure into a message the user can act on. The checks look at the remote, the
 * destination name, HEAD and the push URL in that order, and the first failure ends the call with
 * nothing sent. Only errors from the push itself go through push_error; those from the checks are
 * returned as they are.
 */
#include <algorithm>
#include <array>

#include "commands/git/git_remote_actions.hpp"
#include "commands/git/git_status.hpp"
#include "commands/git/git_text.hpp"
#include "commands/git/git_validation.hpp"

namespace kestrine::git {

namespace {

// Entries must be in lower case, because push_error compares them with a lowered copy of the
// message.
constexpr std::array<std::string_view, 7> authentication_phrases{
    "authentication",         "could not read username",     "could not read password", "permission denied",
    "host key verification failed", "terminal prompts disabled", "credential",
};

constexpr std::string_view destination_message = "Choose a valid destination branch";

Result<void> remote_is_configured(const GitRunner& git, const std::string& root, const std::string& remote) {
    auto names = KESTRINE_TRY(remote_names(git, root));
    if (std::find(names.begin(), names.end(), remote) == names.end())
        return fail("The selected remote no longer exists; refresh its configuration");
    // `git config` exits with a failure status when the key does not exist, which is the normal
    // case here. So the status is tested by hand and only a successful, non-empty answer counts as
    // a group.
    auto group = KESTRINE_TRY(git.run_git(root, {"config", "--get-all", "remotes." + remote}));
    if (group.status.success() && !group.out.empty())
        return fail("This remote name also identifies a remote group. Choose a single remote name before pushing");
    return {};
}

Result<void> destination_is_valid(const GitRunner& git, const std::string& root, const std::string& branch) {
    // The empty test comes first because front() needs at least one character. A name of 1024
    // bytes passes and one of 1025 does not.
    if (branch.empty() || branch.size() > 1024 || branch.front() == '-' || any_character(branch, is_control))
        return fail(std::string(destination_message));
    // Git applies its own naming rules, which refuse "a..b" for example. By default it also wants
    // a slash in the name, so plain "main" is tested in its full form, "refs/heads/main".
    auto format = KESTRINE_TRY(git.run_git(root, {"check-ref-format", "refs/heads/" + branch}));
    if (!format.status.success()) return fail(std::string(destination_message));
    return {};
}

Result<void> head_has_commit_on_branch(const GitRunner& git, const std::string& root) {
    // A new branch without commits still passes this test, because HEAD names a branch that has no
    // commit yet. That is why the commit is looked up separately below.
    auto attached = KESTRINE_TRY(git.run_git(root, {"symbolic-ref", "--quiet", "HEAD"}));
    if (!attached.status.success()) return fail("Check out a local branch before pushing; HEAD is detached");
    auto commit = KESTRINE_TRY(git.run_git(root, {"rev-parse", "--verify", "HEAD^{commit}"}));
    if (!commit.status.success()) return fail("Create a commit before pushing this branch");
    return {};
}

Result<void> single_push_url(const GitRunner& git, const std::string& root, const std::string& remote) {
    auto urls = KESTRINE_TRY(remote_urls(git, root, remote, true));
    // Any count other than one returns here, so front() below has an element to read.
    if (urls.size() != 1)
        return fail("This remote has multiple push URLs. Save a single destination in this project's Git configuration "
                    "before pushing");
    KESTRINE_TRY(validate_remote_url(urls.front()));
    return {};
}

}  // namespace

std::string push_error(const std::string& message) {
    std::string lowered = lower_for_matching(message);
    bool authentication = std::any_of(authentication_phrases.begin(), authentication_phrases.end(),
                                      [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
    // The original message is kept after either prefix. "Permission denied (publickey)" matches
    // "permission denied" once lowered and gets the authentication text.
    if (authentication)
        return "Git authentication failed. Configure credentials or SSH access in the terminal, then retry. " + message;
    return "Git push failed: " + message;
}

Result<std::string> push_at(const GitRunner& git, const std::string& root, const std::string& remote,
                            const std::string& branch) {
    KESTRINE_TRY(validate_remote(git, root, remote));
    KESTRINE_TRY(remote_is_configured(git, root, remote));
    KESTRINE_TRY(destination_is_valid(git, root, branch));
    KESTRINE_TRY(head_has_commit_on_branch(git, root));
    KESTRINE_TRY(single_push_url(git, root, remote));

    // The -c settings hold for this call alone; turning mirror off keeps a mirror remote from
    // pushing every ref instead of the one named. With `branch` as "feature" the last argument is
    // "HEAD:refs/heads/feature", so the local branch may have another name. The options before
    // "--" override what the user's configuration says about forcing, tags and submodules.
    auto pushed = git.run_git_command(GitRun{
        .cwd = root,
        .args = {"-c", "remote." + remote + ".mirror=false", "-c", "credential.interactive=false", "push", "--porcelain",
                 "--set-upstream", "--no-force", "--no-follow-tags", "--recurse-submodules=no", "--", remote,
                 "HEAD:refs/heads/" + branch},
        .network = true,
    });
    // The outcome is tested by hand, not with KESTRINE_TRY, so that the error gets its prefix. The
    // same goes for the report below.
    if (!pushed) return fail(push_error(pushed.error()));
    auto report = output_text(pushed.value());
    if (!report) return fail(push_error(report.error()));
    return std::move(report.value());
}

}  // namespace kestrine::git
