#include "platform/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gtk/gtk_app.hpp"
#include "platform/single_instance.hpp"

namespace kestrine::gtk {

namespace {

AppPaths resolve_paths(const AppContext& context) {
    AppPaths paths;
    paths.executable_dir = current_executable_dir();
    paths.resource_dir = resolve_resource_dir();
    paths.app_data_dir = resolve_app_data_dir(context.config.identifier);
    return paths;
}

// The arguments this process was started with, NUL-separated in /proc.
std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// By its path, read at start: an installed update has put a new executable there.
[[noreturn]] void relaunch(const std::string& executable) {
    auto arguments = own_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(executable.c_str(), argv.data());
    std::fprintf(stderr, "[Kestrine] relaunch failed: %s\n", std::strerror(errno));
    // The relaunching task never returns, so the runtime cannot be joined: leave at once.
    std::_Exit(1);
}

}  // namespace

int run(const AppContext& context, AppHooks hooks) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "Kestrine failed to build: cannot open the display\n");
        return 101;
    }
    auto second_instance = hooks.second_instance;
    GtkApp app(context, std::move(hooks), resolve_paths(context));
    std::unique_ptr<SingleInstance> instance;
    if (second_instance) {
        auto acquired = SingleInstance::acquire(
            context.config.identifier, own_arguments(), [&app, second_instance](auto args, auto cwd) {
                app.post_to_ui([&app, second_instance, args = std::move(args), cwd = std::move(cwd)]() mutable {
                    second_instance(app, std::move(args), std::move(cwd));
                });
            });
        if (!acquired) std::fprintf(stderr, "[Kestrine] single instance unavailable: %s\n", acquired.error().c_str());
        else if (!acquired.value()) return 0;  // the running instance takes over
        else instance = std::move(acquired).value();
    }
    if (auto built = app.build(); !built) {
        std::fprintf(stderr, "Kestrine failed to build: %s\n", built.error().c_str());
        return 101;
    }
    std::error_code unknown;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", unknown);
    if (unknown) executable = "/proc/self/exe";
    int code = app.run();
    if (app.relaunch_requested()) {
        // The new process must become the running instance, not hand over to this one.
        if (instance) instance->release();
        relaunch(executable.string());
    }
    return code;
}

}  // namespace kestrine::gtk
