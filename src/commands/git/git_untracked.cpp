/*
 * Counts the lines a new file would add, without asking Git for a diff. A Git query, built and
 * parsed here but run by the caller, gives each path's diff attribute, which decides whether a
 * file is counted, reported as binary or left out. A file to be counted is checked by path,
 * opened, compared with the earlier lstat and read in chunks. The files of one job share a
 * deadline and byte budget, so early large files can leave later ones uncounted. An absent result
 * means the count is unknown, not zero.
 */
#include "commands/git/git_untracked.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands/git/git_repo_root.hpp"
#include "commands/git/git_validation.hpp"
#include "platform/text.hpp"

namespace kestrine::git {

namespace {

constexpr std::size_t read_buffer_size = 32 * 1024;
constexpr std::uint64_t binary_test_window = 8000;

// Owns the descriptor and closes it on destruction; copying is deleted because two owners would
// close the same number twice. O_CLOEXEC keeps it out of programs executed meanwhile.
class ReadOnlyFile {
public:
    // Without following a link and without waiting on a device or pipe.
    explicit ReadOnlyFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool open() const { return fd_ >= 0; }
    // True when the open file is the regular file `expected` describes.
    bool is_regular_file_like(const struct stat& expected) const {
        struct stat info;
        // The device and inode pair shows whether the path still led to the same file when it was
        // opened after the lstat.
        return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == expected.st_dev &&
               info.st_ino == expected.st_ino;
    }
    ssize_t read(char* buffer, std::size_t size) const {
        ssize_t n;
        do n = ::read(fd_, buffer, size);
        while (n < 0 && errno == EINTR);
        return n;
    }

private:
    int fd_;
};

// The slash test rejects siblings: for root "/r/a", "/r/ab" shares the text but not the folder.
// "/" is handled apart because it already ends in the slash.
bool is_inside(const std::string& path, const std::string& root) {
    if (root == "/") return path.starts_with('/');
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// No prefix of the path below the root, the file included, may be a symbolic link.
bool walk_has_no_link(const std::string& root, const std::string& path) {
    std::string prefix = root;
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        prefix += '/';
        prefix += component;
        struct stat info;
        // lstat looks at the link itself, where stat would follow it. A missing component also
        // ends the walk with false.
        if (::lstat(prefix.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    }
    return true;
}

struct FileCount {
    std::uint64_t line_feeds = 0;
    std::uint64_t total = 0;
    char last_byte = 0;
    bool binary = false;
};

// Reads the file to its end within the budget; absent when a limit is hit or a read fails.
std::optional<FileCount> read_counting(const ReadOnlyFile& file, FileDiffKind kind, CountingBudget& budget) {
    char buffer[read_buffer_size];
    FileCount count;
    while (true) {
        if (process::Clock::now() >= budget.deadline) return std::nullopt;
        ssize_t n = file.read(buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) return count;
        auto size = static_cast<std::uint64_t>(n);
        std::uint64_t offset = count.total;
        count.total += size;
        // Checked again while reading, because the file may have grown since its size was taken.
        if (count.total > largest_counted_file || size > budget.bytes_left) return std::nullopt;
        budget.bytes_left -= size;
        if (kind == FileDiffKind::unspecified && offset < binary_test_window) {
            // Looks at the first 8,000 bytes of the file however the reads are split: after a
            // first read of 5,000 bytes, the second is searched for 3,000 more. A NUL later than
            // that does not make the file binary.
            auto window = static_cast<std::size_t>(std::min(size, binary_test_window - offset));
            if (std::memchr(buffer, '\0', window)) {
                count.binary = true;
                return count;
            }
        }
        count.line_feeds += static_cast<std::uint64_t>(std::count(buffer, buffer + n, '\n'));
        count.last_byte = buffer[n - 1];
    }
}

FileDiffKind kind_of(std::string_view value) {
    if (value == "unspecified") return FileDiffKind::unspecified;
    if (value == "set") return FileDiffKind::set;
    if (value == "unset") return FileDiffKind::unset;
    return FileDiffKind::other;
}

}  // namespace

std::optional<GitRun> diff_kinds_run(const GitRunner& git, const std::string& root, const std::vector<std::string>& paths) {
    if (paths.empty()) return std::nullopt;
    std::string input;
    for (const auto& path : paths) {
        input += path;
        input += '\0';
    }
    return GitRun{.cwd = root,
                  .args = {"check-attr", "-z", "--stdin", "diff"},
                  .input = std::move(input),
                  .bound = git.limits().statistics};
}

DiffKindMap diff_kinds_of(const Result<GitOutput>& run) {
    DiffKindMap kinds;
    if (!run || !run.value().status.success()) return kinds;
    std::vector<std::string_view> pieces;
    std::string_view out = run.value().out;
    for (std::size_t start = 0;;) {
        std::size_t end = out.find('\0', start);
        pieces.push_back(out.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Records are path, attribute name and value. The last NUL leaves an empty piece, so one
    // record gives 4 pieces and the loop stops at i = 3.
    for (std::size_t i = 0; i + 2 < pieces.size(); i += 3) kinds[lossy_utf8(pieces[i])] = kind_of(pieces[i + 2]);
    return kinds;
}

std::optional<GitLineStats> count_added_file(const std::string& root, const std::string& path, FileDiffKind kind,
                                             CountingBudget& budget) {
    if (!validate_path(path)) return std::nullopt;
    if (process::Clock::now() >= budget.deadline) return std::nullopt;
    auto canonical_root = canonical_path(root);
    if (!canonical_root) return std::nullopt;
    if (!walk_has_no_link(canonical_root.value(), path)) return std::nullopt;
    std::string joined = root + "/" + path;
    auto canonical_file = canonical_path(joined);
    if (!canonical_file || !is_inside(canonical_file.value(), canonical_root.value())) return std::nullopt;

    struct stat info;
    if (::lstat(joined.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // An unset attribute gives the answer without opening the file or spending budget.
    if (kind == FileDiffKind::unset) return GitLineStats{.binary = true};
    if (kind == FileDiffKind::other) return std::nullopt;
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > largest_counted_file || size > budget.bytes_left) return std::nullopt;

    ReadOnlyFile file(joined);
    if (!file.open() || !file.is_regular_file_like(info)) return std::nullopt;
    auto count = read_counting(file, kind, budget);
    if (!count) return std::nullopt;
    if (count->binary) return GitLineStats{.binary = true};
    // Must follow the binary test, which stops reading early and leaves total short. A different
    // total here means the file changed size during the count.
    if (count->total != size) return std::nullopt;
    // A last line without a line feed still counts: "a", line feed, "b" gives 1 + 1 = 2, while an
    // empty file gives 0.
    bool unterminated = count->total > 0 && count->last_byte != '\n';
    return GitLineStats{.additions = count->line_feeds + (unterminated ? 1 : 0)};
}

AddedFileMap count_added_files(const std::string& root, const std::vector<std::string>& paths, const DiffKindMap& kinds) {
    CountingBudget budget{.deadline = process::Clock::now() + counting_time};
    AddedFileMap counted;
    for (const auto& path : paths) {
        auto kind = kinds.find(path);
        // A path missing from the map becomes `other`, so after a failed query no file is opened.
        // Each path gets an entry even when the budget has run out.
        counted[path] = count_added_file(root, path, kind == kinds.end() ? FileDiffKind::other : kind->second, budget);
    }
    return counted;
}

}  // namespace kestrine::git
