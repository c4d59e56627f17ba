// The gateway log: rotation at open and at 16 MiB, and whole lines under two writers.

#include "commands/gateway/log_sink.hpp"

#include <thread>

#include "gateway_fixture.hpp"

using namespace kestrine;
using namespace kestrine::gateway_test;
using gateway::GatewayLogSink;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LogSink : public ::testing::Test {
protected:
    GatewayLogSink open_sink() {
        auto sink = GatewayLogSink::open(path);
        EXPECT_TRUE(sink) << (sink ? "" : sink.error());
        return std::move(sink).value();
    }

    test_support::TempDir root;
    fs::path path = root.path() / "gateway.log";
    fs::path rotated = root.path() / "gateway.log.1";
    StderrCapture diagnostics;
};

TEST_F(LogSink, OpenMovesANonEmptyLogAsideAndStartsEmpty) {
    write_file(path, "previous run\n");
    write_file(rotated, "older run\n");
    auto sink = open_sink();
    EXPECT_EQ(read_file(rotated), "previous run\n");
    EXPECT_EQ(read_file(path), "");
    sink.write_line("[Gateway] hello");
    EXPECT_EQ(read_file(path), "[Gateway] hello\n");
}

TEST_F(LogSink, OpenReusesAnEmptyLogWithoutRotating) {
    write_file(path, "");
    write_file(rotated, "older run\n");
    auto sink = open_sink();
    EXPECT_EQ(read_file(rotated), "older run\n");
}

TEST_F(LogSink, OpenThatCannotMoveThePreviousLogTruncatesIt) {
    write_file(path, "previous run\n");
    write_file(rotated / "blocker", "");  // a non-empty folder cannot be replaced by a rename
    auto sink = open_sink();
    EXPECT_EQ(read_file(path), "");
    EXPECT_TRUE(diagnostics.text().find("[Gateway] Could not rotate previous log (") != std::string::npos);
}

TEST_F(LogSink, OpenFailsWhenTheFolderIsMissing) {
    auto sink = GatewayLogSink::open(root.path() / "missing" / "gateway.log");
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error(), "No such file or directory (os error 2)");
}

// Lines of exactly 1 KiB (line feed included) reach the limit with the last one.
TEST_F(LogSink, TheLineThatReachesTheLimitStaysAndTheNextOneStartsAFreshFile) {
    auto sink = open_sink();
    const std::string line(1023, 'x');
    for (std::uint64_t i = 0; i < GatewayLogSink::rotation_limit / 1024; ++i) sink.write_line(line);
    EXPECT_EQ(fs::file_size(path), GatewayLogSink::rotation_limit);
    EXPECT_FALSE(fs::exists(rotated));

    sink.write_line("after");
    EXPECT_EQ(fs::file_size(rotated), GatewayLogSink::rotation_limit);
    EXPECT_EQ(read_file(path), "after\n");
    for (const auto& kept : lines_of(read_file(rotated))) ASSERT_EQ(kept, line);
}

TEST_F(LogSink, MultiByteCharactersCountTheirBytes) {
    auto sink = open_sink();
    const std::string line = std::string(1020, 'x') + "\u00e9\u00e9";  // 1024 bytes, line feed not included
    std::uint64_t lines_to_limit = GatewayLogSink::rotation_limit / 1025 + 1;
    for (std::uint64_t i = 0; i < lines_to_limit; ++i) sink.write_line(line);
    sink.write_line("after");
    EXPECT_EQ(fs::file_size(rotated), lines_to_limit * 1025);
    EXPECT_EQ(read_file(path), "after\n");
}

TEST_F(LogSink, RotationThatCannotRenameTruncatesInPlace) {
    auto sink = open_sink();
    write_file(rotated / "blocker", "");
    const std::string line(1023, 'y');
    for (std::uint64_t i = 0; i < GatewayLogSink::rotation_limit / 1024; ++i) sink.write_line(line);
    sink.write_line("after");
    EXPECT_EQ(read_file(path), "after\n");
    EXPECT_TRUE(diagnostics.text().find("[Gateway] Log rotation failed (") != std::string::npos);
}

TEST_F(LogSink, TwoWritersSharingTheSinkNeverTearALineAcrossRotation) {
    gateway::SharedGatewayLog shared(open_sink());
    auto writer = [&shared](char fill, std::size_t length) {
        const std::string line(length, fill);
        for (int i = 0; i < 12000; ++i) {
            std::lock_guard lock(shared.mutex);
            shared.sink.write_line(line);
        }
    };
    std::thread out(writer, 'o', 999), err(writer, 'e', 1499);
    out.join();
    err.join();

    std::size_t lines = 0;
    for (const auto& file : {rotated, path}) {
        for (const auto& line : lines_of(read_file(file))) {
            ++lines;
            ASSERT_TRUE(line == std::string(999, 'o') || line == std::string(1499, 'e')) << line.substr(0, 40);
        }
    }
    EXPECT_GE(fs::file_size(rotated), GatewayLogSink::rotation_limit);
    EXPECT_EQ(lines, 24000u);
}

}  // namespace
