// `file_read` of a 20 MB binary file (answered as base64, serialised for the
// page) against the system's `base64` of the same file, in the same run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "core/dispatcher.hpp"
#include "commands/file/file_commands.hpp"
#include "platform/headless/headless_app.hpp"

using namespace kestrine;
using Clock = std::chrono::steady_clock;

// Times the system's base64 and then the file_read command on the same generated 20 MB file, and
// prints the mean of five rounds for each with their ratios. The command goes through a headless
// application whose command hook dispatches into the file commands. Helpers report failure by
// throwing; main catches it, prints it and returns 1, and stops the application and removes the
// folder either way.
extern char** environ;

namespace {

constexpr std::size_t file_size = 20'000'000;
constexpr int rounds = 5;

// The fixed seed gives the same bytes in every run. The size is a multiple of 8, so 2,500,000
// words fill it without a zero tail. The temporary stream closes at the end of its statement, so
// the file is complete when the path is returned.
std::filesystem::path make_input(const std::filesystem::path& folder) {
    auto path = folder / "blob.pdf";
    std::mt19937_64 random(42);
    std::string bytes(file_size, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Measured {
    double answer = 0;      // the command's JSON answer
    double serialised = 0;  // and its text, as the page receives it
};

// Both figures count from the same start, so `serialised` contains `answer` plus the time of the
// dump.
Measured through_file_read(headless::HeadlessApp& app, const std::string& path) {
    Measured measured;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        auto answer = app.call("main", "file_read", {{"filePath", path}}).get();
        if (!answer) throw std::runtime_error(answer.error());
        measured.answer += seconds_since(start);
        // The dump is part of the timed work. Base64 of 20,000,000 bytes takes 26,666,668
        // characters, so a text shorter than the file cannot hold all of it.
        if (answer.value().dump().size() < file_size) throw std::runtime_error("short answer");
        measured.serialised += seconds_since(start);
    }
    measured.answer /= rounds;
    measured.serialised /= rounds;
    return measured;
}

// Each round includes starting the process, found through PATH, and waiting for its end. Output
// goes to /dev/null, and `-w 0` turns line wrapping off.
double system_base64(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments{"base64", "-w", "0", path};
    std::vector<char*> argv;
    // These pointers borrow from `arguments`, which must not change until the last spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "base64", &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start base64");
        int status = 0;
        waitpid(pid, &status, 0);
        // A death by signal counts as a failure, as does a non-zero exit code.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("base64 failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    return seconds_since(start) / rounds;
}

}  // namespace

int main() {
    auto folder = std::filesystem::temp_directory_path() / ("kestrine-file-read-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    AppContext context;
    context.config.windows = {WindowOptions{.label = "main"}};
    AppHooks hooks;
    // The table sits behind a shared pointer, so copies of the hook use one table.
    hooks.commands = [table = std::make_shared<CommandTable>(file_commands())](Application& a, CommandCall& c) {
        return table->dispatch(a, c);
    };
    headless::HeadlessApp app(context, std::move(hooks), AppPaths{});
    int status = 0;
    try {
        if (auto started = app.start(); !started) throw std::runtime_error(started.error());
        auto input = make_input(folder).string();
        double reference = system_base64(input);
        auto measured = through_file_read(app, input);
        std::printf("base64 -w 0:               %7.1f ms per 20 MB file\n", reference * 1000);
        std::printf("file_read answer:          %7.1f ms\n", measured.answer * 1000);
        std::printf("file_read answer as text:  %7.1f ms\n", measured.serialised * 1000);
        std::printf("ratio (file_read answer / base64): %.3f\n", measured.answer / reference);
        std::printf("ratio (answer as text / base64):   %.3f\n", measured.serialised / reference);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "[Kestrine] file_read bench failed: %s\n", failure.what());
        status = 1;
    }
    // Reached after a failure too; the application stops before its input folder goes away.
    app.stop();
    std::filesystem::remove_all(folder);
    return status;
}
