/*
 * Checks names, addresses and paths meant for Git commands. Cheap tests on the text come first;
 * remote and branch names then go to Git's own ref check, while addresses and paths are judged by
 * their text alone. A rejected value gives one fixed message for its kind, but a Git run that
 * fails to start or times out passes on its own error.
 */
#include "commands/git/git_validation.hpp"

#include <string_view>

#include "commands/git/git_text.hpp"

namespace kestrine::git {

namespace {

constexpr std::string_view remote_message = "Choose a valid Git remote name, such as origin";
constexpr std::string_view branch_message = "Choose a valid branch name, such as codex/my-change";
constexpr std::string_view url_message = "Enter a valid Git remote URL or repository path";
constexpr std::string_view path_message = "Expected a repository-relative file path";

// Success of a Git run that only answers yes or no; a runner failure passes through.
Result<bool> git_accepts(const GitRunner& git, const std::string& cwd, std::vector<std::string> args) {
    auto run = KESTRINE_TRY(git.run_git(cwd, std::move(args)));
    return run.status.success();
}

// A text like "ext::..." asks Git for a transport helper rather than naming a repository.
bool names_transport(std::string_view url) {
    std::size_t separator = url.find("::");
    if (separator == std::string_view::npos || separator == 0) return false;
    for (char c : url.substr(0, separator)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

Result<void> validate_remote(const GitRunner& git, const std::string& cwd, const std::string& name) {
    // The empty test must precede front(), and the length is in bytes. A leading dash could be
    // read as an option where the name is an argument by itself.
    if (name.empty() || name.size() > 128 || name.front() == '-' || any_character(name, is_space_or_control))
        return fail(std::string(remote_message));
    // The name is tried as the middle of a full ref: "origin" becomes
    // "refs/remotes/origin/validation".
    auto accepted = KESTRINE_TRY(git_accepts(git, cwd, {"check-ref-format", "refs/remotes/" + name + "/validation"}));
    if (!accepted) return fail(std::string(remote_message));
    return {};
}

Result<void> validate_branch_name(const GitRunner& git, const std::string& cwd, const std::string& name) {
    // A lone "@" is refused here because Git uses it as shorthand for HEAD.
    if (name.empty() || name.size() > 1024 || name.front() == '-' || name == "@" ||
        any_character(name, is_space_or_control))
        return fail(std::string(branch_message));
    auto as_ref = KESTRINE_TRY(git_accepts(git, cwd, {"check-ref-format", "refs/heads/" + name}));
    if (!as_ref) return fail(std::string(branch_message));
    auto as_branch = KESTRINE_TRY(git_accepts(git, cwd, {"check-ref-format", "--branch", name}));
    if (!as_branch) return fail(std::string(branch_message));
    return {};
}

Result<std::string> validate_remote_url(const std::string& url) {
    std::string trimmed = trim_white_space(url);
    // Unlike names, the trimmed text may hold spaces inside, as a local path can.
    if (names_transport(trimmed) || trimmed.empty() || trimmed.size() > 8192 || trimmed.front() == '-' ||
        any_character(trimmed, is_control))
        return fail(std::string(url_message));
    return trimmed;
}

Result<void> validate_path(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos || path.front() == '/') return fail(std::string(path_message));
    std::string_view rest = path;
    bool first = true;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty()) continue;
        // "a/../b" and "./a" are refused, while "a/./b" and "a//b" pass.
        if (component == ".." || (first && component == ".")) return fail(std::string(path_message));
        first = false;
    }
    return {};
}

Result<bool> reference_exists(const GitRunner& git, const std::string& cwd, const std::string& reference) {
    // --verify needs a full name such as refs/heads/main and does no partial matching. Any nonzero
    // exit reads as false.
    return git_accepts(git, cwd, {"show-ref", "--verify", "--quiet", "--", reference});
}

}  // namespace kestrine::git
