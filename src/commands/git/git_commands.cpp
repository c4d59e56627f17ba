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
    if (call.origin.window_label != "main") return fail("Git is only available in the main window");
    return {};
}

git::GitRunner runner_for(Application& app) {
    const auto* limits = app.state().get<git::GitLimits>();
    return git::GitRunner(limits ? *limits : git::GitLimits{}, app.runtime());
}

// Records keep their field order.
template <class Record>
Result<Json> as_json(Result<Record> outcome) {
    if (!outcome) return outcome.take_error();
    return Json(outcome.value());
}

Result<Json> project_git_status(Application& app, const CommandCall& call) {
    auto cwd = arg_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::status_at(runner_for(app), cwd.value()));
}

Result<Json> project_git_diff(Application& app, const CommandCall& call) {
    auto cwd = arg_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    auto path = arg_text(call, "path");
    if (!path) return path.take_error();
    auto staged = arg_bool(call, "staged");
    if (!staged) return staged.take_error();
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::diff_at(runner_for(app), cwd.value(), path.value(), staged.value()));
}

Result<Json> project_git_branches(Application& app, const CommandCall& call) {
    auto cwd = arg_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    KESTRINE_TRY(require_main_window(call));
    auto git = runner_for(app);
    auto root = git::required_repo_root(git, cwd.value());
    if (!root) return root.take_error();
    return as_json(git::branches_at(git, root.value()));
}

Result<Json> project_git_branch(Application& app, const CommandCall& call) {
    auto cwd = arg_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    auto action = arg_text(call, "action");
    if (!action) return action.take_error();
    auto reference = arg_optional_text(call, "reference");
    if (!reference) return reference.take_error();
    auto name = arg_optional_text(call, "name");
    if (!name) return name.take_error();
    KESTRINE_TRY(require_main_window(call));
    auto git = runner_for(app);
    auto root = git::required_repo_root(git, cwd.value());
    if (!root) return root.take_error();
    return as_json(git::branch_at(git, root.value(), action.value(), reference.value(), name.value()));
}

Result<Json> project_git_change(Application& app, const CommandCall& call) {
    auto cwd = arg_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    auto action = arg_text(call, "action");
    if (!action) return action.take_error();
    auto path = arg_optional_text(call, "path");
    if (!path) return path.take_error();
    auto message = arg_optional_text(call, "message");
    if (!message) return message.take_error();
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::change_at(runner_for(app), cwd.value(), action.value(), path.value(), message.value()));
}

Result<Json> project_git_configure(Application& app, const CommandCall& call) {
    auto cwd = arg_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    auto action = arg_text(call, "action");
    if (!action) return action.take_error();
    auto remote = arg_optional_text(call, "remote");
    if (!remote) return remote.take_error();
    auto url = arg_optional_text(call, "url");
    if (!url) return url.take_error();
    KESTRINE_TRY(require_main_window(call));
    return as_json(git::configure_at(runner_for(app), cwd.value(), action.value(), remote.value(), url.value()));
}

Result<Json> project_git_push(Application& app, const CommandCall& call) {
    auto cwd = arg_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    auto remote = arg_text(call, "remote");
    if (!remote) return remote.take_error();
    auto branch = arg_text(call, "branch");
    if (!branch) return branch.take_error();
    KESTRINE_TRY(require_main_window(call));
    auto git = runner_for(app);
    auto root = git::required_repo_root(git, cwd.value());
    if (!root) return root.take_error();
    return as_json(git::push_at(git, root.value(), remote.value(), branch.value()));
}

}  // namespace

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
