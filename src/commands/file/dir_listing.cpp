/*
 * Lists one folder with folders first, up to a cap, together with the full count of matching
 * entries. The path is checked, the names are walked, each kept name is described through the open
 * folder, and the result is sorted before its sort keys are dropped. The cap applies in the order
 * readdir delivers, before sorting, so a larger folder shows the first entries met, not the first
 * by name.
 */
#include "commands/file/dir_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "commands/file/file_status.hpp"
#include "commands/file/os_error.hpp"
#include "commands/file/path_text.hpp"
#include "commands/file/utf8_text.hpp"

namespace kestrine::file {

namespace {

// Lets unique_ptr close the stream on every return path.
struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Keeps the key beside the entry, so a name is lower-cased once and not at every comparison.
struct SortableEntry {
    std::string key;  // the lower-cased name
    DirEntryInfo entry;
};

// The entry's own status: a link is described, not its target.
DirEntryInfo describe_entry(DIR* dir, const std::string& folder, const char* raw_name) {
    DirEntryInfo entry;
    entry.name = lossy_utf8(raw_name);
    entry.path = lossy_utf8(join_path(folder, raw_name));
    entry.is_hidden = raw_name[0] == '.';
    struct stat status {};
    // Looked up by the raw name, since the converted one may differ from the name on disk. If the
    // entry vanished meanwhile, it is still listed, with its remaining fields left at their
    // defaults.
    if (::fstatat(::dirfd(dir), raw_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.is_dir = S_ISDIR(status.st_mode);
        entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(status.st_size);
        entry.modified = milliseconds_since_epoch(status.st_mtim);
    }
    return entry;
}

bool listed_before(const SortableEntry& a, const SortableEntry& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.key < b.key;  // byte order of the UTF-8 forms
}

}  // namespace

Result<DirListResult> read_dir_listing(const std::string& path, bool show_hidden) {
    struct stat status {};
    // stat follows links, so a link to a folder can be listed.
    if (::stat(path.c_str(), &status) != 0) return fail("目录不存在: " + path);
    if (!S_ISDIR(status.st_mode)) return fail("不是目录: " + path);
    std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
    if (!dir) return fail(os_error_text(errno));

    std::vector<SortableEntry> listed;
    std::uint64_t total = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        const char* raw_name = item->d_name;
        if (std::strcmp(raw_name, ".") == 0 || std::strcmp(raw_name, "..") == 0) continue;
        if (raw_name[0] == '.' && !show_hidden) continue;
        ++total;
        // With 2500 matching entries, total reaches 2500 while 2000 are listed, which sets
        // truncated below.
        if (listed.size() >= listing_cap) continue;
        auto entry = describe_entry(dir.get(), path, raw_name);
        auto key = unicode_lowercase(entry.name);
        listed.push_back({std::move(key), std::move(entry)});
    }
    // Stable, so names with equal keys, such as "A" and "a", keep the order they were read in.
    std::stable_sort(listed.begin(), listed.end(), listed_before);

    DirListResult result{.path = path, .parent = lexical_parent(path), .total = total};
    result.entries.reserve(listed.size());
    for (auto& item : listed) result.entries.push_back(std::move(item.entry));
    result.truncated = total > result.entries.size();
    return result;
}

}  // namespace kestrine::file
