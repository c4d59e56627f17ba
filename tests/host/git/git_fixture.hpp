#pragma once
// Real repositories in temporary folders, the Git commands behind a headless
// application, and `git` wrappers put first on the search path.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "commands/git/git_commands.hpp"
#include "commands/git/git_runner.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/files.hpp"
#include "support/page_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kestrine::test_support {

namespace fs = std::filesystem;

inline std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell script and gives its standard output; a failing script fails the test.
inline std::string shell(const std::string& script) {
    std::string output;
    FILE* pipe = ::popen(script.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << script;
        return output;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = ::pclose(pipe);
    if (status != 0) ADD_FAILURE() << "script failed (" << status << "): " << script << "\n" << output;
    return output;
}

// A Git repository (or plain folder) in a temporary folder.
class Repo {
public:
    enum class Start { empty_folder, repository };
    explicit Repo(Start start = Start::repository) {
        if (start == Start::repository) git("init -q -b main");
    }

    std::string path() const { return dir_.path().string(); }
    fs::path file(const std::string& relative) const { return dir_.path() / relative; }
    void write(const std::string& relative, const std::string& content) const { write_file(file(relative), content); }
    std::string git(const std::string& arguments) const { return shell("cd " + quote(path()) + " && git " + arguments); }
    void commit_all(const std::string& message) const { git("add -A && git commit -q -m " + quote(message)); }

private:
    TempDir dir_;
};

// Sets one environment variable for the life of the object.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvironmentOverride() { set(old_); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

inline std::string real_git_path() {
    static const std::string path = [] {
        std::string found = shell("command -v git");
        while (!found.empty() && found.back() == '\n') found.pop_back();
        return found;
    }();
    return path;
}

// One logged Git invocation: its process id, arguments and environment.
struct LoggedRun {
    int pid = 0;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;

    // The arguments after the runner's six global options.
    std::vector<std::string> own_args() const {
        return args.size() < 6 ? std::vector<std::string>{} : std::vector<std::string>(args.begin() + 6, args.end());
    }
    bool has(const std::string& argument) const { return std::find(args.begin(), args.end(), argument) != args.end(); }
};

inline std::vector<std::string> split_nul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(bytes.substr(start, end - start));
    return parts;
}

// A `git` script first on the search path: it logs each run's arguments and
// environment and its start and end, runs `before` (a shell fragment that sees
// the arguments as "$*"), then the real Git.
class GitWrapper {
public:
    explicit GitWrapper(const std::string& before = "")
        : path_override_("PATH", dir_.path().string() + ":" + std::getenv("PATH")) {
        std::string log = quote(log_dir().string());
        fs::create_directories(log_dir());
        write_file(dir_.path() / "git",
                   "#!/bin/bash\n"
                   "printf '%s\\0' \"$@\" > " + log + "/$$.args\n"
                   "env -0 > " + log + "/$$.env\n"
                   "echo \"start $$\" >> " + log + "/order\n" +
                   before + "\n" +
                   quote(real_git_path()) + " \"$@\"\n"
                   "status=$?\n"
                   "echo \"end $$\" >> " + log + "/order\n"
                   "exit $status\n");
        ::chmod((dir_.path() / "git").c_str(), 0755);
    }

    fs::path log_dir() const { return dir_.path() / "log"; }

    // "start PID" and "end PID" lines in the order they happened.
    std::vector<std::string> order() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(log_dir() / "order"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Every run, in the order they started.
    std::vector<LoggedRun> runs() const {
        std::vector<LoggedRun> runs;
        for (const auto& line : order()) {
            if (!line.starts_with("start ")) continue;
            LoggedRun run{.pid = std::stoi(line.substr(6))};
            std::string id = std::to_string(run.pid);
            run.args = split_nul(read_file(log_dir() / (id + ".args")));
            for (const auto& entry : split_nul(read_file(log_dir() / (id + ".env")))) {
                std::size_t equals = entry.find('=');
                run.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
            }
            runs.push_back(std::move(run));
        }
        return runs;
    }

private:
    TempDir dir_;
    EnvironmentOverride path_override_;
};

// True once no live (non-zombie) process is left in the process group.
inline bool process_group_gone(int group) {
    auto live_member = [group] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = read_file(entry.path() / "stat");
            std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            char state;
            int parent, process_group;
            if (fields >> state >> parent >> process_group && process_group == group && state != 'Z') return true;
        }
        return false;
    };
    // A killed process takes a moment to die; this wait is a hang guard, not a measurement.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (live_member()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A headless application serving the Git commands to windows "main" and "canvas".
class GitCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages.add("/index.html", "<!doctype html><title>main</title>");
        context.pages = &pages.table();
        context.config.windows = {WindowOptions{.label = "main"}, WindowOptions{.label = "canvas"}};
        AppHooks hooks;
        hooks.commands = [table = std::make_shared<CommandTable>(git_commands())](Application& a, CommandCall& c) {
            return table->dispatch(a, c);
        };
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
    }
    void TearDown() override { app->stop(); }

    void use_limits(git::GitLimits limits) { app->state().manage(limits); }

    Result<Json> call(const std::string& name, Json args, const std::string& window = "main") {
        return app->call(window, name, std::move(args)).get();
    }
    // The error text of a call that must fail.
    std::string error_of(const std::string& name, Json args, const std::string& window = "main") {
        auto outcome = call(name, std::move(args), window);
        if (outcome) return "<succeeded: " + outcome.value().dump() + ">";
        return outcome.error();
    }
    // The result of a call that must succeed.
    Json value_of(const std::string& name, Json args) {
        auto outcome = call(name, std::move(args));
        if (!outcome) {
            ADD_FAILURE() << name << " failed: " << outcome.error();
            return Json();
        }
        return outcome.value();
    }

    Json status(const Repo& repo) { return value_of("project_git_status", {{"cwd", repo.path()}}); }
    Json entry(const Json& status, const std::string& path) {
        for (const auto& entry : status["entries"])
            if (entry["path"] == path) return entry;
        ADD_FAILURE() << "no entry " << path << " in " << status.dump();
        return Json();
    }

    PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
};

inline Json line_stats(std::uint64_t additions, std::uint64_t deletions, bool binary = false) {
    return Json{{"additions", additions}, {"deletions", deletions}, {"binary", binary}};
}

}  // namespace kestrine::test_support
