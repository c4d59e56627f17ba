/*
 * Turns calls from the web view into Git work and the results into JSON. Each handler follows one
 * path: read the arguments, check the calling window, build a runner, call into the git namespace
 * and convert the outcome. A failing step returns its error at once, so a missing argument is
 * reported before a wrong window, and no Git process starts for either. Handlers whose Git
 * function takes a repository root resolve it here first; the others pass `cwd` on.
 */
#include "commands/git/git_commands.hpp"

#include "core/command_args.hpp"
#include "commands/git/git_branches.hpp"
#include "commands/git/git_change.hpp"
#include "commands/git/git_diff.hpp"
#include "commands/git/git_remote_actions.hpp"
#include "commands/git/git_repo_root.hpp"
#include "commands/git/git_status.hpp"

namespace kestrine {

namespace {

// The label is the one the host took from the calling web view, never an argument.
Result<void> require_main_window(const CommandCall& call) {
    // The match is exact, so any other label is refused, an empty one included.
    if (call.origin.window_label != "main") return fail("Git is only available in the main window");
    return {};
}

// The limits are looked up again for each command, and default ones stand in when the application
// state holds none. The runner also carries the runtime, which the line statistics use for their
// counting job.
git::GitRunner runner_for(Application& app) {
    const auto* limits = app.state().get<git::GitLimits>();
    return git::GitRunner(limits ? *limits : git::GitLimits{}, app.runtime());
}

// Records keep their field order.
template <class Record>
Result<Json> as_json(Result<Record> outcome) {
    // The error has to be taken out first, because value() may only be read from a successful
    // outcome.
    if (!outcome) return outcome.take_error();
    return Json(outcome.value());
}

Result<Json> project_git_status(Application& app, const CommandCall& call) {
    auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::status_at(runner_for(app), cwd));
}

Result<Json> project_git_diff(Application& app, const CommandCall& call) {
    auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
    auto path = KESTRINE_TRY(arg_text(call, "path"));
    auto staged = KESTRINE_TRY(arg_bool(call, "staged"));
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::diff_at(runner_for(app), cwd, path, staged));
}

Result<Json> project_git_branches(Application& app, const CommandCall& call) {
    auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
    KESTRINE_TRY(require_main_window(call));
    auto git = runner_for(app);
    // branches_at works from a root, not from the folder the caller named, so a failed lookup ends
    // the command before any branch is listed.
    auto root = KESTRINE_TRY(git::required_repo_root(git, cwd));
    return as_json(git::branches_at(git, root));
}

Result<Json> project_git_branch(Application& app, const CommandCall& call) {
    auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
    auto action = KESTRINE_TRY(arg_text(call, "action"));
    // An absent reference or name is not an error at this point; both go on as empty optionals,
    // next to the action they belong to.
    auto reference = KESTRINE_TRY(arg_optional_text(call, "reference"));
    auto name = KESTRINE_TRY(arg_optional_text(call, "name"));
    KESTRINE_TRY(require_main_window(call));
    auto git = runner_for(app);
    auto root = KESTRINE_TRY(git::required_repo_root(git, cwd));
    return as_json(git::branch_at(git, root, action, reference, name));
}

Result<Json> project_git_change(Application& app, const CommandCall& call) {
    auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
    auto action = KESTRINE_TRY(arg_text(call, "action"));
    auto path = KESTRINE_TRY(arg_optional_text(call, "path"));
    auto message = KESTRINE_TRY(arg_optional_text(call, "message"));
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::change_at(runner_for(app), cwd, action, path, message));
}

// This passes `cwd` instead of a resolved root because "init" is meant for a folder that has no
// repository yet. "init" uses neither remote nor url, hence the optional arguments; "set_remote"
// checks for them itself.
Result<Json> project_git_configure(Application& app, const CommandCall& call) {
    auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
    auto action = KESTRINE_TRY(arg_text(call, "action"));
    auto remote = KESTRINE_TRY(arg_optional_text(call, "remote"));
    auto url = KESTRINE_TRY(arg_optional_text(call, "url"));
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::configure_at(runner_for(app), cwd, action, remote, url));
}

Result<Json> project_git_push(Application& app, const CommandCall& call) {
    auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
    auto remote = KESTRINE_TRY(arg_text(call, "remote"));
    auto branch = KESTRINE_TRY(arg_text(call, "branch"));
    KESTRINE_TRY(require_main_window(call));
    auto git = runner_for(app);
    auto root = KESTRINE_TRY(git::required_repo_root(git, cwd));
    return as_json(git::push_at(git, root, remote, branch));
}

}  // namespace

// Each name is paired with its handler here, so a new command needs an entry in this list as well
// as a function. All are marked Blocking because a handler returns only when its Git work is done.
std::vector<CommandSpec> git_commands() {
    return {
        {"project_git_push", CommandThread::Blocking, project_git_push},
        {"project_git_configure", CommandThread::Blocking, project_git_configure},
        {"project_git_change", CommandThread::Blocking, project_git_change},
        {"project_git_diff", CommandThread::Blocking, project_git_diff},
        {"project_git_branch", CommandThread::Blocking, project_git_branch},
        {"project_git_branches", CommandThread::Blocking, project_git_branches},
        {"project_git_status", CommandThread::Blocking, project_git_status},
    };
}

}  // namespace kestrine
