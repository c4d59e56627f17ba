#pragma once
// A headless application with the terminal commands, a page that records
// every channel message, and shells that start the same way on every machine.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>

#include "core/base64.hpp"
#include "core/dispatcher.hpp"
#include "commands/terminal/terminal_commands.hpp"
#include "commands/terminal/terminal_session.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"

namespace kestrine::test_support {

// How long a test waits for a shell before giving up on it (a hang guard, not a measurement).
inline constexpr auto shell_patience = std::chrono::seconds(30);

// Records channel messages by channel id and wakes waiters. As the page's
// delivery does, a member sent as base64 is read back into its bytes (here a
// list of numbers).
class ChannelRecorder : public PageSink {
public:
    bool deliver(const Json& message) override {
        if (!message.contains("channel")) return true;
        Json taken = message["message"];
        if (message.contains("base64")) {
            const std::string field = message["base64"];
            taken[field] = base64::decode(taken[field].get<std::string>());
        }
        std::lock_guard lock(mutex_);
        messages_[message["channel"].get<long long>()].push_back(std::move(taken));
        changed_.notify_all();
        return true;
    }

    // True once `ready` holds for the channel's messages.
    bool wait_for(long long channel, const std::function<bool(const std::vector<Json>&)>& ready) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, shell_patience, [&] { return ready(messages_[channel]); });
    }

    std::vector<Json> messages(long long channel) {
        std::lock_guard lock(mutex_);
        return messages_[channel];
    }

    static std::string output_of(const std::vector<Json>& messages) {
        std::string bytes;
        for (const auto& message : messages)
            if (message["kind"] == "data")
                for (const auto& byte : message["data"]) bytes += static_cast<char>(byte.get<int>());
        return bytes;
    }

    // The whole first match of `pattern` in the channel's output and its groups, once it appears.
    std::optional<std::vector<std::string>> wait_for_output(long long channel, const std::string& pattern) {
        std::regex expression(pattern);
        std::optional<std::vector<std::string>> found;
        wait_for(channel, [&](const std::vector<Json>& messages) {
            std::string output = output_of(messages);
            std::smatch match;
            if (!std::regex_search(output, match, expression)) return false;
            found.emplace(match.begin(), match.end());
            return true;
        });
        return found;
    }

    // The exit message, once it arrives.
    std::optional<Json> wait_for_exit(long long channel) {
        std::optional<Json> exit;
        wait_for(channel, [&](const std::vector<Json>& messages) {
            if (messages.empty() || messages.back()["kind"] != "exit") return false;
            exit = messages.back();
            return true;
        });
        return exit;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<long long, std::vector<Json>> messages_;
};

class TerminalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kestrine-terminal-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // A plain shell with no start-up files: the same prompt and behaviour everywhere.
        ::setenv("SHELL", "/bin/sh", 1);
        ::setenv("HOME", folder.c_str(), 1);
        ::unsetenv("ENV");

        pages.add("/index.html", "<!doctype html><title>main</title>");
        context.pages = &pages.table();
        context.config.windows = {WindowOptions{.label = "main"}};
        AppHooks hooks;
        hooks.commands = [table = std::make_shared<CommandTable>(terminal_commands())](Application& a, CommandCall& c) {
            return table->dispatch(a, c);
        };
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
        app->state().manage(terminal::TerminalState{});
        app->run_on_ui([&] { (void)app->create_window(WindowOptions{.label = "canvas"}); });
        app->attach_page("main", recorder);
    }

    void TearDown() override {
        state().close_all();
        app->stop();
        app.reset();
        std::filesystem::remove_all(folder);
    }

    terminal::TerminalState& state() { return *app->state().get<terminal::TerminalState>(); }

    Result<Json> call(const std::string& name, Json args, const std::string& window = "main") {
        return app->call(window, name, std::move(args)).get();
    }

    // Creates a 80 x 24 terminal whose messages arrive on channel `channel`.
    Result<Json> create(const std::string& id, long long channel, Json cwd = nullptr) {
        return call("terminal_create", {{"id", id}, {"cwd", cwd}, {"cols", 80}, {"rows", 24},
                                        {"onEvent", {{"__channel", channel}}}});
    }

    Result<Json> write(const std::string& id, const std::string& data) {
        return call("terminal_write", {{"id", id}, {"data", data}});
    }

    std::filesystem::path folder;
    PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
    std::shared_ptr<ChannelRecorder> recorder = std::make_shared<ChannelRecorder>();
};

}  // namespace kestrine::test_support
