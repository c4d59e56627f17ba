/*
 * Reads and writes files through raw descriptors, turning failures into error texts that name the
 * path. Reading a whole file first opens it and checks its type, then loops over read until the
 * end or a byte bound; writing loops until every byte is out. Interrupted calls are repeated.
 */
#include "platform/facilities/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrine {

Error system_error(std::string_view action, const std::filesystem::path& path) {
    return fail("failed to " + std::string(action) + " " + path.string() + ": " + std::strerror(errno));
}

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) {
    // Not blocking: opening a FIFO would otherwise wait for a writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return system_error("open", path);
    struct stat status {};
    // The check runs on the open descriptor, not the path, so the file examined is the very one
    // read later.
    if (::fstat(file.get(), &status) != 0) return system_error("read", path);
    if (!S_ISREG(status.st_mode)) return fail("not a regular file: " + path.string());
    return file;
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::optional<std::uint64_t> max_bytes) {
    auto file = KESTRINE_TRY(open_regular_file(path));
    std::string content;
    // One byte past the bound tells a file that is too large from one that just fits.
    if (auto error = read_to_end(file.get(), content, max_bytes ? std::optional(*max_bytes + 1) : std::nullopt)) {
        // system_error takes its text from errno, so the code handed back by read_to_end is put
        // there first.
        errno = *error;
        return system_error("read", path);
    }
    // With a bound of 10, up to 11 bytes are read: a size of 11 is refused, while 10 passes.
    if (max_bytes && content.size() > *max_bytes)
        return fail("file is larger than " + std::to_string(*max_bytes) + " bytes: " + path.string());
    return content;
}

std::optional<int> read_to_end(int fd, std::string& content, std::optional<std::uint64_t> max_bytes) {
    char buffer[65536];
    // Without a bound, the largest 64-bit value stands in for one.
    std::uint64_t left = max_bytes.value_or(UINT64_MAX);
    while (left > 0) {
        ssize_t count = ::read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, left)));
        if (count < 0 && errno == EINTR) continue;
        // Bytes read before the error stay in content.
        if (count < 0) return errno;
        if (count == 0) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(count));
        left -= static_cast<std::uint64_t>(count);
    }
    return std::nullopt;
}

Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(std::string("failed to write: ") + std::strerror(errno));
        // Moves past what was accepted: if 4 of 10 bytes went out, the next round offers the
        // remaining 6.
        data = data.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

Result<void> write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> data, bool append) {
    // Without append, opening already empties an existing file, so a write that fails later leaves
    // it with partial content.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    UniqueFd file(::open(path.c_str(), flags, 0666));
    if (file.get() < 0) return system_error("open", path);
    auto written = write_all(file.get(), data);
    if (!written) return fail(written.error() + " (" + path.string() + ")");
    return {};
}


}  // namespace kestrine
