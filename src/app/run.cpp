/*
 * Builds the application context on a short-lived thread and gathers the callbacks given to the
 * backend. The page table goes in and the result comes out through one job on the caller's stack,
 * and a failure ends the process. The hooks pass events to the setup handlers and commands to the
 * command table.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/command_list.hpp"
#include "app/context.hpp"
#include "app/setup.hpp"

namespace kestrine {

namespace {

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

struct ContextJob {
    const PageTable& pages;
    // Empty until the thread has stored a result; a stored result may itself be an error.
    std::optional<Result<AppContext>> built;
};

void* build_context_job(void* argument) {
    auto* job = static_cast<ContextJob*>(argument);
    job->built.emplace(build_context(job->pages));
    return nullptr;
}

}  // namespace

AppContext build_context_on_context_thread(const PageTable& pages) {
    ContextJob job{pages, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, build_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: error %d\n", started);
        std::exit(101);
    }
    pthread_setname_np(thread, "kestrine-context");
    // The job lives in this stack frame, so the thread must end before the result is read or the
    // frame is left.
    pthread_join(thread, nullptr);
    if (!job.built || !job.built->ok()) {
        std::fprintf(stderr, "[Kestrine] building the generated application context failed: %s\n",
                     job.built ? job.built->error().c_str() : "no result");
        std::exit(101);
    }
    return std::move(*job.built).value();
}

AppHooks make_app_hooks() {
    AppHooks hooks;
    hooks.setup = setup_application;
    hooks.window_event = on_window_event;
    hooks.run_event = on_run_event;
    hooks.second_instance = [](Application& app, std::vector<std::string>, std::string) { on_second_instance(app); };
    hooks.commands = [](Application& app, CommandCall& call) { return application_commands().dispatch(app, call); };
    return hooks;
}

}  // namespace kestrine
