#include "platform/facilities/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrine {

Error system_error(std::string_view action, const std::filesystem::path& path) {
    return fail("failed to " + std::string(action) + " " + path.string() + ": " + std::strerror(errno));
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return system_error("open", path);
    std::string content;
    if (auto error = read_to_end(file.get(), content)) {
        errno = *error;
        return system_error("read", path);
    }
    return content;
}

std::optional<int> read_to_end(int fd, std::string& content) {
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno;
        if (count == 0) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(std::string("failed to write: ") + std::strerror(errno));
        data = data.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

Result<void> write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> data, bool append) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    UniqueFd file(::open(path.c_str(), flags, 0666));
    if (file.get() < 0) return system_error("open", path);
    auto written = write_all(file.get(), data);
    if (!written) return fail(written.error() + " (" + path.string() + ")");
    return {};
}


}  // namespace kestrine
