/*
 * Prepares a folder for Git, either by creating a repository or by pointing a remote at one
 * address. Both actions start with the same root lookup but expect opposite answers: creation
 * stops when a root is found, and setting a remote stops when none is. The outcome is a text for
 * the user.
 */
#include <algorithm>

#include "commands/git/git_remote_actions.hpp"
#include "commands/git/git_repo_root.hpp"
#include "commands/git/git_status.hpp"
#include "commands/git/git_validation.hpp"

namespace kestrine::git {

namespace {

Result<std::string> init_at(const GitRunner& git, const std::string& cwd) {
    // The lookup has three outcomes: an error returns here, an empty optional means no repository,
    // and a value means there is one.
    auto root = KESTRINE_TRY(repo_root(git, cwd));
    if (root) return std::string("This directory already has a Git repository");
    return run_git_text(git, cwd, {"init"});
}

Result<std::string> set_remote_at(const GitRunner& git, const std::string& cwd, const std::optional<std::string>& remote,
                                  const std::optional<std::string>& url) {
    auto found = KESTRINE_TRY(repo_root(git, cwd));
    if (!found) return fail("Initialize this directory as a Git repository first");
    const std::string& root = *found;
    if (!remote) return fail("Remote name is required");
    KESTRINE_TRY(validate_remote(git, root, *remote));
    if (!url) return fail("Remote URL is required");
    auto checked_url = KESTRINE_TRY(validate_remote_url(*url));
    const std::string& clean_url = checked_url;

    auto names = KESTRINE_TRY(remote_names(git, root));
    // `git remote add` fails for a name that already exists, so it runs only for a new one. It
    // also sets up the fetch refspec, which the config calls below would not do.
    if (std::find(names.begin(), names.end(), *remote) == names.end())
        KESTRINE_TRY(run_git_text(git, root, {"remote", "add", "--", *remote, clean_url}));
    // Replacing every value leaves exactly one fetch URL and one push URL.
    KESTRINE_TRY(run_git_text(git, root, {"config", "--local", "--replace-all", "remote." + *remote + ".url", clean_url}));
    // Git pushes to the fetch URL when no push URL is set, but old push URLs would take precedence
    // over it. Writing this key as well gives push_at the single destination it insists on.
    KESTRINE_TRY(run_git_text(git, root, {"config", "--local", "--replace-all", "remote." + *remote + ".pushurl", clean_url}));
    return "Configured remote " + *remote + " for this repository";
}

}  // namespace

Result<std::string> configure_at(const GitRunner& git, const std::string& cwd, const std::string& action,
                                 const std::optional<std::string>& remote, const std::optional<std::string>& url) {
    if (action == "init") return init_at(git, cwd);
    if (action == "set_remote") return set_remote_at(git, cwd, remote, url);
    return fail("Unsupported Git configuration operation");
}

}  // namespace kestrine::git
