/*
 * Plain data passed from the Git functions to the JSON conversion, which finds its overloads
 * because they share the records' namespace. A field that can be unknown or missing is an
 * optional, so that zero and empty text keep their own meaning.
 */
#pragma once
// The records the Git commands answer with; keys in field order, null for absent values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace kestrine::git {

// The defaults describe a file without changes. Binary files have no line counts, so `binary` can
// be set while both numbers are zero.
struct GitLineStats {
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
    bool binary = false;

    bool operator==(const GitLineStats&) const = default;
};

struct GitEntry {
    std::string path;
    // The old path of a renamed file; a diff or count of the rename needs it next to `path`.
    std::optional<std::string> original_path;
    // One status letter for each side, staged here and unstaged below. A space means no change on
    // that side, and "?" marks an untracked file.
    std::string index;
    std::string worktree;
    // `stats` compares the file with the last commit, while the next two split the change into its
    // staged and unstaged parts. The parts need not add up to it, since a line can be staged and
    // then changed again.
    std::optional<GitLineStats> stats;
    std::optional<GitLineStats> staged_stats;
    std::optional<GitLineStats> unstaged_stats;
};

struct GitRemote {
    std::string name;
    std::string url;
    std::string push_url;
};

struct GitStatus {
    std::optional<std::string> root;
    std::string branch;
    std::optional<std::string> head_branch;
    std::optional<std::string> upstream;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    std::vector<GitRemote> remotes;
    std::vector<GitEntry> entries;
    std::optional<GitLineStats> stats;
};

struct GitBranch {
    std::string name;
    std::string reference;
    bool remote = false;
    bool current = false;
    std::optional<std::string> upstream;
};

struct GitBranches {
    std::vector<GitBranch> branches;
    std::optional<std::string> head_branch;
};

struct GitDiff {
    std::string text;
    bool truncated = false;
};

void to_json(Json& json, const GitLineStats& stats);
void to_json(Json& json, const GitEntry& entry);
void to_json(Json& json, const GitRemote& remote);
void to_json(Json& json, const GitStatus& status);
void to_json(Json& json, const GitBranch& branch);
void to_json(Json& json, const GitBranches& branches);
void to_json(Json& json, const GitDiff& diff);

}  // namespace kestrine::git
