#pragma once
// Shared pieces of the gateway tests: archives written entry by entry, a
// headless application with the gateway state and commands, a capture of the
// host's standard error, and waiting for what the gateway's threads do.

#include <archive.h>
#include <sys/sysmacros.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "commands/gateway/gateway_commands.hpp"
#include "commands/gateway/log_sink.hpp"
#include "commands/gateway/process.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"
#include "support/free_port.hpp"
#include "support/page_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kestrine::gateway_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TarEntry {
    enum class Kind { File, Directory, Symlink, Hardlink, Fifo, CharDevice, BlockDevice };
    std::string name;
    std::string content;  // a file's bytes, or a link's target
    Kind kind = Kind::File;
    int mode = 0644;
};

inline TarEntry file_entry(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), std::move(content), TarEntry::Kind::File, mode};
}

// Writes a gzip-compressed tar archive holding exactly `entries`, names unchanged.
inline void write_tar_gz(const fs::path& archive_path, const std::vector<TarEntry>& entries) {
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    ASSERT_EQ(archive_write_open_filename(out, archive_path.c_str()), ARCHIVE_OK);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
            break;
        case TarEntry::Kind::Directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case TarEntry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.c_str());
            break;
        case TarEntry::Kind::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.content.c_str());
            break;
        case TarEntry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        case TarEntry::Kind::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case TarEntry::Kind::BlockDevice:
            archive_entry_set_filetype(entry, AE_IFBLK);
            archive_entry_set_rdev(entry, makedev(7, 0));
            break;
        }
        archive_write_header(out, entry);
        if (item.kind == TarEntry::Kind::File) archive_write_data(out, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

using test_support::free_port;
using test_support::read_file;
using test_support::write_file;

// Polls `done` until it holds or `limit` has passed; the caller asserts on the outcome.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The host's standard error, redirected into a file while the capture lives.
class StderrCapture {
public:
    StderrCapture() : file_(dir_.path() / "stderr.txt") {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const { return read_file(file_); }
    bool has(const std::string& line) const { return text().find(line + "\n") != std::string::npos; }
    std::size_t count(const std::string& line) const {
        std::string all = text();
        std::size_t found = 0;
        for (auto at = all.find(line + "\n"); at != std::string::npos; at = all.find(line + "\n", at + 1)) ++found;
        return found;
    }
    bool wait_for(const std::string& line, std::chrono::milliseconds limit = 30s) const {
        return eventually([&] { return has(line); }, limit);
    }

private:
    test_support::TempDir dir_;
    fs::path file_;
    int saved_ = -1;
};

// A process is gone when it no longer exists or is only left as a zombie.
inline bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto after_name = line.rfind(')');
    return after_name != std::string::npos && line.size() > after_name + 2 && line[after_name + 2] != 'Z';
}

// The live processes of process group `group`.
inline std::vector<pid_t> live_group_members(pid_t group) {
    std::vector<pid_t> members;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    while (dirent* entry = ::readdir(proc.get())) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid > 0 && ::getpgid(pid) == group && process_running(pid)) members.push_back(pid);
    }
    return members;
}

// A headless application over a resource folder and an app data folder of its
// own, with the gateway state registered and the gateway commands in its table.
// Its exit stops the gateway, as the application's exit path does.
class GatewayApp {
public:
    GatewayApp() {
        fs::create_directories(resources());
        pages_.add("/index.html", "main");
        context_.pages = &pages_.table();
        context_.config.windows = {WindowOptions{.label = "main"}};
        context_.package.version = "1.7.2";
        AppHooks hooks;
        hooks.commands = [table = std::make_shared<CommandTable>(gateway_commands())](Application& app,
                                                                                      CommandCall& call) {
            return table->dispatch(app, call);
        };
        hooks.run_event = [](Application& app, RunEvent event) {
            if (event == RunEvent::Exit) (void)stop_gateway_sidecar(app);
        };
        app_ = std::make_unique<headless::HeadlessApp>(context_, std::move(hooks),
                                                       AppPaths{root_.path() / "build", resources(), data()});
        app_->state().manage(GatewaySidecar{});
        EXPECT_TRUE(app_->start());
    }
    ~GatewayApp() { quit(); }

    // A gateway whose launcher is the shell script `launcher` (run as the tsx
    // entry when no "node" is shipped), with a Python runtime beside it.
    void ship_fake_gateway(const std::string& launcher, const std::string& build_id = "fake-1") {
        write_tar_gz(resources() / "gateway-bundle.tar.gz",
                     {file_entry("gateway-build-id.txt", build_id), file_entry("./src/gateway/start.ts", ""),
                      file_entry("./node_modules/tsx/dist/cli.mjs", "#!/bin/sh\n" + launcher, 0755)});
        write_tar_gz(resources() / "python-runtime.tar.gz", {file_entry("python/base/bin/python3", "", 0755)});
    }

    fs::path root() const { return root_.path(); }
    fs::path resources() const { return root_.path() / "resources"; }
    fs::path data() const { return root_.path() / "data"; }
    fs::path gateway_dir() const { return data() / "gateway"; }
    fs::path log_file() const { return data() / "logs" / "gateway.log"; }

    headless::HeadlessApp& app() { return *app_; }
    GatewaySidecar& sidecar() { return *app_->state().get<GatewaySidecar>(); }
    std::optional<pid_t> gateway_pid() {
        auto pid = sidecar().running_pid();
        return pid ? std::optional<pid_t>(static_cast<pid_t>(*pid)) : std::nullopt;
    }

    Result<Json> call(const std::string& name, Json args = Json::object()) {
        return app_->call("main", name, std::move(args)).get();
    }
    // The application's exit path; the gateway is stopped on the way.
    void quit() {
        if (app_) app_->stop();
    }

private:
    test_support::TempDir root_;
    test_support::PageFixture pages_;
    AppContext context_;
    std::unique_ptr<headless::HeadlessApp> app_;
};

}  // namespace kestrine::gateway_test
