/*
 * Writes pasted images under new names and copies files for "save as". A paste creates its file
 * exclusively and steps to another name when one is taken. A copy goes into a temporary file
 * beside its target and is renamed over it as the last step, so the destination changes completely
 * or not at all. Both remove their unfinished file on failure, and both save or turn errno into
 * text before a later call can overwrite it.
 */
#include "commands/file/file_actions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base64.hpp"
#include "commands/file/os_error.hpp"
#include "commands/file/path_text.hpp"
#include "commands/file/utf8_text.hpp"
#include "platform/nul_text.hpp"
#include "platform/unique_fd.hpp"

namespace kestrine::file {

namespace {

// Bounds the search for a free name: a stamp of 5000 tries 5000 to 5999.
constexpr int paste_name_attempts = 1000;

// write may accept only part of the data, so the loop goes on from where it stopped. On false,
// errno still holds the cause, and callers must read it before any other call.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The extension with its leading dot; an empty one leaves the name ending in ".".
std::string dotted_extension(const std::string& ext) { return ext.starts_with('.') ? ext : "." + ext; }

std::uint64_t now_in_milliseconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge number.
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

Error write_error(int error) { return fail("write error: " + os_error_text(error)); }

// Copies from the current offsets to end of file, 1 MiB at a time. An empty source succeeds with
// nothing written.
Result<void> copy_contents(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) return {};
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(n))) return fail(os_error_text(errno));
    }
}

// The file a copy replaces: the destination, or the file it links to. Refused when it is
// the source itself, a folder (with the system's text) or anything but a regular file.
Result<std::string> save_target(const std::string& destination, const struct stat& source_status) {
    std::string target = destination;
    struct stat link {};
    if (::lstat(destination.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // realpath follows the whole chain of links and allocates its answer with malloc, hence
        // free. For a dangling link it fails, the target stays the link's own path, and the later
        // rename replaces the link.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(destination.c_str(), nullptr), &std::free);
        if (resolved) target = resolved.get();
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) return target;  // a new file
    // Device and inode together identify a file, so the source is recognised through another
    // spelling of its path or a hard link.
    if (existing.st_dev == source_status.st_dev && existing.st_ino == source_status.st_ino)
        return fail("The destination is the source file itself: " + lossy_utf8(destination));
    if (S_ISDIR(existing.st_mode)) return fail(os_error_text(EISDIR));
    if (!S_ISREG(existing.st_mode)) return fail("Not a regular file: " + lossy_utf8(destination));
    return target;
}

}  // namespace

std::string temporary_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

Result<std::string> write_paste_file(const std::string& folder, std::uint64_t milliseconds, const std::string& ext,
                                     std::span<const std::uint8_t> bytes) {
    KESTRINE_TRY(refuse_nul(ext));
    // The name must stay directly in the folder.
    if (ext.find('/') != std::string::npos) return fail("Invalid image extension: " + lossy_utf8(ext));
    std::string extension = dotted_extension(ext);
    for (int attempt = 0; attempt < paste_name_attempts; ++attempt) {
        // Milliseconds 1700 with "png" or ".png" gives kestrine_paste_1700.png, then
        // kestrine_paste_1701.png if the first is taken.
        auto name = "kestrine_paste_" + std::to_string(milliseconds + attempt) + extension;
        auto path = join_path(folder, name);
        // O_EXCL: an earlier paste, or a link planted in a shared folder, is never written through.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // Only a taken name moves on to the next; any other failure would most likely repeat, so
        // it ends the search.
        if (fd.get() < 0 && errno == EEXIST) continue;
        if (fd.get() < 0) return write_error(errno);
        bool written = write_all(fd.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Saved now, because close may change errno.
        int error = errno;
        // close can report a write that failed late. It counts only if the writes themselves
        // succeeded, so the first error is the one reported.
        if (fd.close() != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            ::unlink(path.c_str());
            return write_error(error);
        }
        return lossy_utf8(path);
    }
    // Reached only when every attempted name was taken.
    return write_error(EEXIST);
}

Result<std::string> save_temp_image(const std::string& data_base64, const std::string& ext) {
    auto bytes = base64::decode(data_base64);
    return write_paste_file(temporary_directory(), now_in_milliseconds(), ext, bytes);
}

Result<void> copy_file_to(const std::string& source, const std::string& destination) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is then checked
    // on the open descriptor, so the file examined is the file copied.
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (from.get() < 0) return fail(os_error_text(errno));
    struct stat source_status {};
    if (::fstat(from.get(), &source_status) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(source_status.st_mode))
        return fail("the source path is neither a regular file nor a symlink to a regular file");
    // Takes the set-user-ID, set-group-ID and sticky bits along with the usual nine.
    mode_t permissions = source_status.st_mode & 07777;

    auto target = KESTRINE_TRY(save_target(destination, source_status));
    // The copy is made beside the destination and renamed over it: a failed copy leaves it as it was.
    std::string folder = lexical_parent(target).value_or("");
    // rename works only within one file system, so the temporary file must share the target's
    // folder; a bare file name uses ".".
    std::string temporary = join_path(folder.empty() ? "." : folder, ".kestrine-save-XXXXXX");
    // Replaces the X's in place, so from here on the string holds the real name.
    UniqueFd to(::mkostemp(temporary.data(), O_CLOEXEC));
    if (to.get() < 0) return fail(os_error_text(errno));
    // The lambda brings every failure after the file's creation to the single unlink below,
    // including the early return hidden in KESTRINE_TRY.
    auto copied = [&]() -> Result<void> {
        // mkostemp creates the file as 0600, so the source's permissions are set explicitly.
        if (::fchmod(to.get(), permissions) != 0) return fail(os_error_text(errno));
        KESTRINE_TRY(copy_contents(from.get(), to.get()));
        // Closed before the rename, so that a late write error still leaves the destination
        // untouched.
        if (to.close() != 0) return fail(os_error_text(errno));
        if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
        return {};
    }();
    if (!copied) ::unlink(temporary.c_str());
    return copied;
}

}  // namespace kestrine::file
