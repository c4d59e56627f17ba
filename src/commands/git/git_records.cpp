/*
 * Writes the Git records as JSON objects for the web view. Building a Json from a record, as the
 * command handlers do, picks the overload for its type, and records nested in a vector go through
 * their own overload in turn. Optional fields pass through json_or_null, which keeps a key present
 * even when its value is absent.
 */
#include "commands/git/git_records.hpp"

namespace kestrine::git {

void to_json(Json& json, const GitLineStats& stats) {
    json = Json{{"additions", stats.additions}, {"deletions", stats.deletions}, {"binary", stats.binary}};
}

void to_json(Json& json, const GitEntry& entry) {
    json = Json::object();
    json["path"] = entry.path;
    json["original_path"] = json_or_null(entry.original_path);
    json["index"] = entry.index;
    json["worktree"] = entry.worktree;
    // In these three fields null stands for an unknown count, while an object with zeros says that
    // nothing changed.
    json["stats"] = json_or_null(entry.stats);
    json["staged_stats"] = json_or_null(entry.staged_stats);
    json["unstaged_stats"] = json_or_null(entry.unstaged_stats);
}

void to_json(Json& json, const GitRemote& remote) {
    json = Json{{"name", remote.name}, {"url", remote.url}, {"push_url", remote.push_url}};
}

void to_json(Json& json, const GitStatus& status) {
    json = Json::object();
    json["root"] = json_or_null(status.root);
    json["branch"] = status.branch;
    json["head_branch"] = json_or_null(status.head_branch);
    json["upstream"] = json_or_null(status.upstream);
    json["ahead"] = status.ahead;
    json["behind"] = status.behind;
    json["remotes"] = status.remotes;
    // The vector is converted element by element with the GitEntry overload above; an empty one
    // gives an empty array, not null.
    json["entries"] = status.entries;
    json["stats"] = json_or_null(status.stats);
}

void to_json(Json& json, const GitBranch& branch) {
    json = Json::object();
    json["name"] = branch.name;
    json["reference"] = branch.reference;
    json["remote"] = branch.remote;
    json["current"] = branch.current;
    json["upstream"] = json_or_null(branch.upstream);
}

void to_json(Json& json, const GitBranches& branches) {
    json = Json::object();
    json["branches"] = branches.branches;
    json["head_branch"] = json_or_null(branches.head_branch);
}

void to_json(Json& json, const GitDiff& diff) {
    // Without `truncated` the reader could not tell a cut text from one that ends there.
    json = Json{{"text", diff.text}, {"truncated", diff.truncated}};
}

}  // namespace kestrine::git
