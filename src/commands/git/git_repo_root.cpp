/*
 * Asks Git for the top level of a folder's work tree and accepts the folder only when both resolve
 * to the same real path. The folder is checked on disk before Git runs, and the comparison uses
 * canonical forms, so a symbolic link to the root still matches. The mandatory variant turns the
 * empty result into an error.
 */
#include "commands/git/git_repo_root.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "commands/git/git_text.hpp"
#include "platform/nul_text.hpp"
#include "platform/text.hpp"

namespace kestrine::git {

namespace {

bool is_existing_absolute_directory(const std::string& path) {
    struct stat info;
    return path.starts_with('/') && !holds_nul(path) && ::stat(path.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

}  // namespace

Result<std::string> canonical_path(const std::string& path) {
    KESTRINE_TRY(refuse_nul(path));
    // realpath allocates the result when given a null buffer, so it must be released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(process::system_error_text(errno));
    return std::string(resolved.get());
}

Result<std::optional<std::string>> repo_root(const GitRunner& git, const std::string& cwd) {
    if (!is_existing_absolute_directory(cwd)) return fail("Git working directory must be an existing absolute directory");
    auto run = KESTRINE_TRY(git.run_git(cwd, {"rev-parse", "--show-toplevel"}));
    // This has to come before output_text, which would turn the same exit into an error. The
    // phrase can be matched because runs are made with LC_ALL=C.
    if (!run.status.success() && lossy_utf8(run.err).find("not a git repository") != std::string::npos)
        return std::optional<std::string>{};
    auto printed = KESTRINE_TRY(output_text(run));
    std::string root = trim_white_space(printed);

    auto canonical_root = KESTRINE_TRY(canonical_path(root));
    auto canonical_cwd = KESTRINE_TRY(canonical_path(cwd));
    if (canonical_root != canonical_cwd)
        return fail("Add the Git repository root as a project directory to manage its changes: " + root);
    return std::optional<std::string>(std::move(root));
}

Result<std::string> required_repo_root(const GitRunner& git, const std::string& cwd) {
    auto root = KESTRINE_TRY(repo_root(git, cwd));
    if (!root) return fail("Not a Git repository");
    return std::move(*root);
}

}  // namespace kestrine::git
