// IPC benchmark of the GTK backend, against bare WebKitGTK in the same run.
// Run under Xvfb, e.g.: xvfb-run -a -s "-screen 0 1280x800x24" build/bench_ipc
// Env: KESTRINE_EXE (default: kestrine beside this program), BENCH_CALLS (default 2000).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench_ipc.hpp"
#include "platform/app_paths.hpp"

namespace {

using kestrine::bench::StartupSample;

std::string cell(std::optional<double> value, const char* format) {
    if (!value) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

std::optional<double> ratio(std::optional<double> ours, std::optional<double> bare) {
    if (!ours || !bare || *bare <= 0) return std::nullopt;
    return *ours / *bare;
}

void row(const char* what, std::optional<double> ours, std::optional<double> bare, const char* format) {
    std::printf("%-36s %14s %14s %8s\n", what, cell(ours, format).c_str(), cell(bare, format).c_str(),
                cell(ratio(ours, bare), "%.2fx").c_str());
}

template <class Member>
std::optional<double> field(const std::optional<StartupSample>& sample, Member member) {
    if (!sample) return std::nullopt;
    return (*sample).*member;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kestrine::bench::bare_window_flag) == 0)
        return kestrine::bench::bare_window_main();
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_ipc needs a display: run it under Xvfb\n");
        return 2;
    }
    const char* calls_env = std::getenv("BENCH_CALLS");
    int calls = calls_env ? std::atoi(calls_env) : 2000;
    const char* exe_env = std::getenv("KESTRINE_EXE");
    std::string app = exe_env ? exe_env : (kestrine::current_executable_dir() / "kestrine").string();
    std::string self = (kestrine::current_executable_dir() / "bench_ipc").string();

    auto ours_trip = kestrine::bench::app_round_trip_us(calls);
    auto bare_trip = kestrine::bench::bare_round_trip_us(calls);
    auto ours_start = kestrine::bench::measure_startup(app, "", "[Kestrine] ipc main ");
    auto bare_start = kestrine::bench::measure_startup(self, kestrine::bench::bare_window_flag,
                                                       kestrine::bench::bare_ready_line);

    std::printf("IPC of the GTK backend against bare WebKitGTK (%d sequential calls)\n\n", calls);
    std::printf("%-36s %14s %14s %8s\n", "", "kestrine", "bare WebKit", "ratio");
    row("round trip, mean us", ours_trip, bare_trip, "%.1f");
    row("start to first host call, ms", field(ours_start, &StartupSample::first_call_ms),
        field(bare_start, &StartupSample::first_call_ms), "%.0f");
    row("resident memory after start, MiB", field(ours_start, &StartupSample::resident_mib),
        field(bare_start, &StartupSample::resident_mib), "%.1f");
    std::printf("\nMemory: the process plus its WebKit child processes (VmRSS), 2 s after the first call.\n");
    bool complete = ours_trip && bare_trip && ours_start && bare_start;
    return complete ? 0 : 1;
}
