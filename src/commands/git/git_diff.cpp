/*
 * Produces the text shown for one changed path. A fresh status snapshot says whether the path is
 * renamed or untracked, which decides the arguments of the diff and what happens when it prints
 * nothing. An untracked file is then read straight from disk, within a byte limit. Both routes end
 * in cut_diff_text, so the result stays within the limit and says whether it was cut.
 */
#include "commands/git/git_diff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commands/git/git_repo_root.hpp"
#include "commands/git/git_status.hpp"
#include "commands/git/git_validation.hpp"
#include "platform/text.hpp"

namespace kestrine::git {

namespace {

// One byte more than the limit tells that a file is longer.
constexpr std::size_t file_read_limit = diff_text_limit + 1;
// Enough bytes of Git's output that decoding them gives the same first
// `diff_text_limit` bytes as decoding all of it (a character is at most 4 bytes).
constexpr std::size_t diff_keep_limit = diff_text_limit + 8;

Result<std::string> read_file_start(const std::string& file) {
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, even one put
    // there after the caller's lstat. O_NONBLOCK keeps the open from waiting for a writer if the
    // path has become a FIFO.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(process::system_error_text(errno));
    std::string bytes(file_read_limit, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. An interrupted read is simply repeated.
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close() can overwrite errno, so the read's error is saved before it.
            int error = errno;
            ::close(fd);
            return fail(process::system_error_text(error));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

// An untracked file has no Git difference: its own content stands in.
Result<std::string> untracked_content(const std::string& root, const std::string& path) {
    std::string file = root + "/" + path;
    struct stat info;
    if (::lstat(file.c_str(), &info) != 0) return fail(process::system_error_text(errno));
    // lstat does not follow links, so a symbolic link gives empty text here instead of its
    // target's content, as does a directory.
    if (!S_ISREG(info.st_mode)) return std::string();
    auto bytes = KESTRINE_TRY(read_file_start(file));
    // Only the bytes read are searched, so a zero byte further into a long file goes unnoticed.
    if (bytes.find('\0') != std::string::npos) return std::string("Binary file");
    return lossy_utf8(bytes);
}

// Returns a copy, since diff_at passes a temporary status that is gone once the statement ends.
std::optional<GitEntry> entry_for(const ParsedStatus& status, const std::string& path) {
    auto found = std::find_if(status.entries.begin(), status.entries.end(),
                              [&](const GitEntry& entry) { return entry.path == path; });
    return found == status.entries.end() ? std::nullopt : std::optional(*found);
}

}  // namespace

GitDiff cut_diff_text(std::string text) {
    if (text.size() <= diff_text_limit) return {std::move(text), false};
    // Steps back over UTF-8 continuation bytes so that no character is split. If a 3-byte
    // character starts at 262143, the byte at 262144 is a continuation byte, `end` moves to 262143
    // and the whole character is dropped.
    std::size_t end = diff_text_limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return {std::move(text), true};
}

Result<GitDiff> diff_at(const GitRunner& git, const std::string& cwd, const std::string& path, bool staged) {
    KESTRINE_TRY(validate_path(path));
    auto root = KESTRINE_TRY(required_repo_root(git, cwd));

    auto snapshot = KESTRINE_TRY(run_git_text(git, root, {"status", "--porcelain=v1", "-z", "--untracked-files=all"}));
    auto entry = entry_for(parse_status(snapshot), path);

    std::vector<std::string> args{"-c", "diff.autoRefreshIndex=false", "diff", "--no-ext-diff", "--no-textconv",
                                  "--find-renames"};
    // Options have to come before "--", because Git reads everything after it as a path. That also
    // lets a file name start with a dash.
    if (staged) args.push_back("--cached");
    args.insert(args.end(), {"--", path});
    // The letter is taken from the side being shown. Git limits the diff to the given paths before
    // it looks for renames, so with the new path alone the file would appear as wholly added.
    bool renamed = entry && (staged ? entry->index : entry->worktree) == "R" && entry->original_path;
    if (renamed) {
        KESTRINE_TRY(validate_path(*entry->original_path));
        args.push_back(*entry->original_path);
    }

    auto diff = KESTRINE_TRY(git.run_git_command(GitRun{.cwd = root, .args = std::move(args), .keep_limit = diff_keep_limit}));
    auto text = KESTRINE_TRY(output_text(diff));

    // Only the unstaged view falls back to the file's content. A tracked file with an empty diff
    // keeps its empty text.
    if (text.empty() && !staged && entry && entry->index == "?") {
        auto content = KESTRINE_TRY(untracked_content(root, path));
        return cut_diff_text(std::move(content));
    }
    return cut_diff_text(std::move(text));
}

}  // namespace kestrine::git
