/*
 * Answers for the `agy` tool by looking at files: where the executable lies, what indicates a
 * sign-in, and which entry of `conversations` is the newest. Folders are read through an owning
 * handle, and one that cannot be opened gives no answer rather than an error. The id found after
 * one run can come back to `build_run_args` as the session of a later one.
 */
#include "commands/process_plugin/drivers/agy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "commands/process_plugin/tool_lookup.hpp"
#include "platform/text.hpp"

namespace kestrine::process_plugin::drivers {

namespace {

// Closes the stream on every return path; `unique_ptr` does not call it for null, so a failed
// `opendir` closes nothing.
struct CloseDirectory {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

Directory open_directory(const std::filesystem::path& path) { return Directory(::opendir(path.c_str())); }

bool is_dot_entry(const dirent& entry) {
    std::string_view name = entry.d_name;
    return name == "." || name == "..";
}

// At least one entry; an entry whose read fails still counts.
bool has_any_entry(const std::filesystem::path& folder) {
    auto dir = open_directory(folder);
    if (!dir) return false;
    while (true) {
        // `readdir` returns null both at the end and on failure, and leaves errno alone at the
        // end; clearing it before each call tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) return errno != 0;
        if (!is_dot_entry(*entry)) return true;
    }
}

struct ListedEntry {
    std::string name;
    timespec modified{};  // the Unix epoch when it cannot be read
};

// Nanoseconds decide only when the seconds are equal: 10 s 900 ns comes before 11 s 5 ns.
bool modified_before(const ListedEntry& a, const ListedEntry& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    return a.modified.tv_nsec < b.modified.tv_nsec;
}

// Entries in listing order; entries that cannot be read are skipped.
std::optional<std::vector<ListedEntry>> list_with_times(const std::filesystem::path& folder) {
    auto dir = open_directory(folder);
    if (!dir) return std::nullopt;
    std::vector<ListedEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (is_dot_entry(*entry)) continue;
        ListedEntry listed{.name = entry->d_name};
        struct stat info{};
        // The name is resolved against the open folder, and a symbolic link gives its own time,
        // not its target's. When the call fails the entry stays listed with the epoch time, so it
        // sorts before anything modified later.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) listed.modified = info.st_mtim;
        entries.push_back(std::move(listed));
    }
    return entries;
}

// The name without its last extension; a leading dot does not start an extension.
std::string_view file_stem(std::string_view name) {
    // `abc.json` gives `abc`, `a.b.json` gives `a.b`, and `.hidden` stays whole because its only
    // dot is at position 0.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace

std::optional<std::filesystem::path> AgyDriver::find_config_dir() { return existing_in_home(".config/agy"); }

std::optional<std::filesystem::path> AgyDriver::find_binary() const {
    if (auto found = find_on_path("agy")) return found;
    if (auto local = existing_in_home(".local/bin/agy")) return local;
    return existing_in_home("bin/agy");
}

bool AgyDriver::is_authenticated() const {
    auto config = find_config_dir();
    if (!config) return false;
    for (const char* name : {"credentials.json", "credentials", "auth.json", "token.json"})
        if (path_exists(*config / name)) return true;
    return has_any_entry(*config);
}

std::vector<std::string> AgyDriver::build_run_args(const std::string& prompt, const std::string&,
                                                   const std::optional<std::string>& session) const {
    std::vector<std::string> args;
    // Options have to stand before `end_of_options`. With session `c1` the list is `--conversation
    // c1 --dangerously-skip-permissions --print -- <prompt>`.
    if (session) args = {"--conversation", *session};
    args.insert(args.end(), {"--dangerously-skip-permissions", "--print", end_of_options, prompt});
    return args;
}

std::optional<std::string> AgyDriver::read_latest_session_id() const {
    auto config = find_config_dir();
    if (!config) return std::nullopt;
    auto entries = list_with_times(*config / "conversations");
    if (!entries || entries->empty()) return std::nullopt;
    // Ascending order puts the newest entry at the back; among equal times the stable sort leaves
    // the one listed last there.
    std::stable_sort(entries->begin(), entries->end(), modified_before);
    auto stem = file_stem(entries->back().name);
    if (stem.empty()) return std::nullopt;
    return lossy_utf8(stem);
}

}  // namespace kestrine::process_plugin::drivers
