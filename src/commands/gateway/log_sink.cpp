/*
 * Appends lines to a log file and moves it aside once it has grown to the limit. open() does the
 * same with the file of an earlier run, and write_line() counts the bytes and calls rotate() when
 * due. Failures while writing are not passed to the caller: file_ may be left absent, and the next
 * write_line() then tries to create the file again. Nothing here locks, so threads sharing a sink
 * need a mutex around it.
 */
#include "commands/gateway/log_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands/gateway/gateway_text.hpp"

namespace kestrine::gateway {

namespace fs = std::filesystem;

namespace {

Result<UniqueFd> create_truncated(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    return UniqueFd(fd);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

fs::path GatewayLogSink::rotated_path(const fs::path& path) {
    fs::path rotated = path;
    rotated += ".1";
    return rotated;
}

Result<GatewayLogSink> GatewayLogSink::open(const fs::path& path) {
    std::error_code error;
    auto previous_size = fs::file_size(path, error);
    if (!error && previous_size > 0) {
        std::remove(rotated_path(path).c_str());
        if (std::rename(path.c_str(), rotated_path(path).c_str()) != 0)
            stderr_line("[Gateway] Could not rotate previous log (" + os_error_text(errno) + "); it will be truncated");
    }
    auto file = KESTRINE_TRY(create_truncated(path));
    return GatewayLogSink(path, std::move(file));
}

void GatewayLogSink::rotate() {
    // Reset before anything can fail; otherwise a failed rotation would be tried again at every
    // following line.
    written_ = 0;
    std::remove(rotated_path(path_).c_str());
    ::fsync(file_.get());
    if (std::rename(path_.c_str(), rotated_path(path_).c_str()) != 0) {
        // The file is not in append mode, so the offset must return to 0 along with the
        // truncation, or the next write would leave a hole before it.
        stderr_line("[Gateway] Log rotation failed (" + os_error_text(errno) + "); truncating in place");
        (void)::ftruncate(file_.get(), 0);
        ::lseek(file_.get(), 0, SEEK_SET);
        return;
    }
    // The old handle now names the rotated file: writing on through it would grow that file without bound.
    file_.reset();
    auto fresh = create_truncated(path_);
    if (!fresh) {
        stderr_line("[Gateway] Cannot create log file: " + fresh.error());
        return;
    }
    file_ = std::move(fresh).value();
}

void GatewayLogSink::write_line(std::string_view line) {
    if (!file_.valid()) {
        auto reopened = create_truncated(path_);
        if (!reopened) return;
        file_ = std::move(reopened).value();
    }
    // Checked before the write, so a file of 16777215 bytes still takes the next line whole and
    // the one after that rotates.
    if (written_ >= rotation_limit) rotate();
    if (!file_.valid()) return;
    std::string record;
    record.reserve(line.size() + 1);
    record.append(line).push_back('\n');
    if (write_all(file_.get(), record)) written_ += record.size();
}

}  // namespace kestrine::gateway
