// kestrine-harness: the real application code on the headless backend, its
// pages served over loopback HTTP and its command channel over a WebSocket.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/embedded_pages.hpp"
#include "app/run.hpp"
#include "commands/updater/updater_commands.hpp"
#include "platform/headless/harness_server.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/freed_memory.hpp"

namespace {

// The defaults stand for options not given: port 0 lets the system pick a free one, and an empty
// text leaves the usual folder or CAs in place.
struct HarnessOptions {
    int port = 0;
    std::string config_dir;  // stands in for the executable's folder, where kestrine.yaml is read
    std::string update_ca;   // a CA file that update requests trust instead of the system's
};

// The value of `--name VALUE` or `--name=VALUE`, if given.
std::optional<std::string> option(int argc, char** argv, const std::string& name) {
    // Starts after the program name and returns the first match, so a repeated option keeps its
    // earliest value.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == name && i + 1 < argc) return std::string(argv[i + 1]);
        // Searching backwards from position 0 tests the start of the argument alone. For
        // "--port=8080" the value begins at 6 + 1 = 7.
        if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<HarnessOptions> parse_options(int argc, char** argv) {
    HarnessOptions options;
    if (auto port = option(argc, argv, "--port")) {
        char* end = nullptr;
        long value = std::strtol(port->c_str(), &end, 10);
        // An empty text has to be refused by itself, because strtol reads it as 0 and leaves the
        // end pointer on the terminator. "80x" stops at the "x", and a number too large for long
        // is clamped to a limit outside the range, so both are refused too.
        if (port->empty() || *end != '\0' || value < 0 || value > 65535) return std::nullopt;
        options.port = static_cast<int>(value);
    }
    if (auto dir = option(argc, argv, "--config-dir")) options.config_dir = *dir;
    if (auto ca = option(argc, argv, "--update-ca")) options.update_ca = *ca;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: kestrine-harness [--port N] [--config-dir DIR] [--update-ca FILE]\n"
                     "  N from 0 to 65535 (0 picks a free port); DIR holds the kestrine.yaml to read\n"
                     "  FILE: the CA that update requests trust instead of the system's (tests only)\n");
        // Wrong usage exits with 2, a server that cannot start with 1.
        return 2;
    }
    kestrine::process::ignore_sigpipe();
    kestrine::process::return_freed_memory_to_the_system();
    // Static, so it lasts until the process ends; the application and the server below are both
    // built from it, and the data folder depends on its identifier.
    static const kestrine::AppContext context = kestrine::build_context_on_context_thread(kestrine::embedded_pages());
    kestrine::AppPaths paths{options->config_dir.empty() ? kestrine::current_executable_dir()
                                                         : std::filesystem::path(options->config_dir),
                             kestrine::resolve_resource_dir(),
                             kestrine::resolve_app_data_dir(context.config.identifier)};

    kestrine::headless::HeadlessApp app(context, kestrine::make_app_hooks(), paths);
    // Registered before the server starts, so that no page can ask for an update while the default
    // network settings still apply. Only the CA is replaced; the time limits keep their defaults.
    if (!options->update_ca.empty())
        app.state().manage(kestrine::UpdaterNetwork{std::filesystem::path(options->update_ca)});
    // Declared after the application it refers to, so it is destroyed first.
    kestrine::headless::HarnessServer server(app, *context.pages);
    if (auto started = server.start(static_cast<std::uint16_t>(options->port)); !started) {
        std::fprintf(stderr, "kestrine-harness: %s\n", started.error().c_str());
        return 1;
    }
    std::printf("kestrine-harness listening on %s\n", server.address().c_str());
    // Output to a pipe is buffered, and run does not return until the application ends; without
    // the flush, a program waiting for this address would not see it.
    std::fflush(stdout);
    int code = app.run();
    // Must come before the relaunch, since a successful execv replaces the process without running
    // any destructor.
    server.stop();
    // Starts the same executable again with the same arguments, so the options carry over. execv
    // returns only when it fails, and then the process ends with the normal exit code.
    if (app.relaunch_requested()) execv("/proc/self/exe", argv);
    return code;
}
