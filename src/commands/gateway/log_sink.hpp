#pragma once
// The gateway's log file: every output line of the gateway, capped at 16 MiB
// with one rotated generation beside it.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace kestrine::gateway {

class GatewayLogSink {
public:
    static constexpr std::uint64_t rotation_limit = 16777216;

    // Moves a non-empty previous log to the rotated path, then starts an empty file.
    // The error is the system's error text.
    static Result<GatewayLogSink> open(const std::filesystem::path& path);
    static std::filesystem::path rotated_path(const std::filesystem::path& path);

    // Rotates when due, then appends the line and a line feed in one write.
    void write_line(std::string_view line);

    GatewayLogSink(GatewayLogSink&&) = default;
    GatewayLogSink& operator=(GatewayLogSink&&) = default;

private:
    GatewayLogSink(std::filesystem::path path, UniqueFd file) : path_(std::move(path)), file_(std::move(file)) {}
    void rotate();

    std::filesystem::path path_;
    UniqueFd file_;  // absent after a rotation whose new file could not be created
    std::uint64_t written_ = 0;
};

// The sink shared by the two output forwarders of one gateway process.
struct SharedGatewayLog {
    explicit SharedGatewayLog(GatewayLogSink opened) : sink(std::move(opened)) {}
    std::mutex mutex;
    GatewayLogSink sink;
};

}  // namespace kestrine::gateway
