// kestrine-harness: the real application code on the headless backend, its
// pages served over loopback HTTP and its command channel over a WebSocket.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/embedded_pages.hpp"
#include "app/run.hpp"
#include "platform/headless/harness_server.hpp"

namespace {

std::optional<int> port_argument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) arg = std::string("--port=") + argv[++i];
        if (arg.rfind("--port=", 0) != 0) continue;
        char* end = nullptr;
        long port = std::strtol(arg.c_str() + 7, &end, 10);
        if (*end != '\0' || port < 0 || port > 65535) return std::nullopt;
        return static_cast<int>(port);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto port = port_argument(argc, argv);
    if (!port) {
        std::fprintf(stderr, "usage: kestrine-harness [--port N]  (N from 0 to 65535; 0 picks a free port)\n");
        return 2;
    }
    static const kestrine::AppContext context = kestrine::build_context_on_context_thread(kestrine::embedded_pages());
    kestrine::AppPaths paths{kestrine::current_executable_dir(), {},
                             kestrine::resolve_app_data_dir(context.config.identifier)};
    const char* resources = std::getenv("KESTRINE_RESOURCE_DIR");
    paths.resource_dir = resources && *resources ? resources : paths.executable_dir / "resources";

    kestrine::headless::HeadlessApp app(context, kestrine::make_app_hooks(), paths);
    kestrine::headless::HarnessServer server(app, *context.pages);
    if (auto started = server.start(static_cast<std::uint16_t>(*port)); !started) {
        std::fprintf(stderr, "kestrine-harness: %s\n", started.error().c_str());
        return 1;
    }
    std::printf("kestrine-harness listening on %s\n", server.address().c_str());
    std::fflush(stdout);
    int code = app.run();
    server.stop();
    if (app.relaunch_requested()) execv("/proc/self/exe", argv);
    return code;
}
