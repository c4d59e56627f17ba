// IPC benchmark of the GTK backend, against bare WebKitGTK in the same run.
// Run under Xvfb, e.g.: xvfb-run -a -s "-screen 0 1280x800x24" build/bench_ipc
// Env: KESTRINE_EXE (default: kestrine beside this program), BENCH_SAMPLES (round-trip
// samples of each side, default 60), BENCH_CALLS (calls per sample, default 200).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_ipc.hpp"
#include "platform/app_paths.hpp"

namespace {

namespace bench = kestrine::bench;
using Value = std::optional<double>;

// Compares call round trips, startup times and memory of the application with bare WebKitGTK and
// prints them as a table. The program plays three roles, chosen by its first argument in main: the
// bare window, the child that prints round-trip samples, or the parent that starts the others and
// reports. Samples come back from the child as text lines on its stdout, while startups come from
// measure_startup. Every measurement is optional: a missing one shows as "failed" and makes the
// exit status 1, but the other rows are still printed.
std::string cell(Value value, const char* format) {
    if (!value) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

// 150 against 100 gives 1.5. A missing side, or a bare value of zero or less, gives no ratio.
Value ratio(Value ours, Value bare) {
    if (!ours || !bare || *bare <= 0) return std::nullopt;
    return *ours / *bare;
}

void row(const char* what, Value ours, Value bare, const char* format) {
    std::printf("%-40s %12s %12s %8s\n", what, cell(ours, format).c_str(), cell(bare, format).c_str(),
                cell(ratio(ours, bare), "%.2fx").c_str());
}

// Nearest-rank percentile.
constexpr const char* round_trips_flag = "--round-trips";

// The rank is share times count, rounded up and counted from 1. With 60 samples, 0.5 picks the
// 30th smallest and 0.95 the 57th, at index 56. The clamp keeps the rank inside the vector, so a
// share of 0 gives the smallest value.
Value percentile(std::vector<double> values, double share) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Applies the accessor only to a sample that exists, so a failed startup reaches row as an empty
// value.
template <class Pick>
Value pick(const std::optional<bench::StartupSample>& sample, Pick picked) {
    if (!sample) return std::nullopt;
    return picked(*sample);
}

void print_processes(const char* side, const std::optional<bench::StartupSample>& sample) {
    if (!sample) return;
    std::printf("%s private memory by process, MiB:", side);
    for (const auto& process : sample->memory.processes) std::printf(" %s %.1f", process.name.c_str(), process.private_mib);
    std::printf("\n");
}

// The round trips run in a child process: once the backend's main loop ends, its process ends soon after.
std::optional<bench::RoundTrips> round_trips_in_child(const std::string& self) {
    // The quotes keep a path with spaces in one piece for the shell that popen starts.
    std::string command = "'" + self + "' " + round_trips_flag;
    FILE* child = popen(command.c_str(), "r");
    if (!child) return std::nullopt;
    bench::RoundTrips trips;
    char side[8];
    double value = 0;
    // %7s leaves room for the terminator in `side`. Reading stops at the end of the output or at
    // the first text that is not a word and a number; "app" selects one list and other words the
    // bare one.
    while (std::fscanf(child, "%7s %lf", side, &value) == 2)
        (std::strcmp(side, "app") == 0 ? trips.app_us : trips.bare_us).push_back(value);
    // Samples already read are dropped if the child did not exit with 0, so a partial run is not
    // reported as a result.
    if (pclose(child) != 0) return std::nullopt;
    return trips;
}

// The child's side of round_trips_in_child: its lines must keep the form "app 12.345" that the
// parent scans. Nothing is printed if the measurement failed.
int print_round_trips(int samples, int calls) {
    auto trips = bench::interleaved_round_trips(samples, calls);
    if (!trips) return 1;
    for (double value : trips->app_us) std::printf("app %.3f\n", value);
    for (double value : trips->bare_us) std::printf("bare %.3f\n", value);
    // Output to a pipe is buffered, so it is pushed out here and does not depend on how the
    // process ends.
    std::fflush(stdout);
    return 0;
}

// Zero, negative numbers and text that is not a number give the fallback, just as an unset
// variable does.
int env_number(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    // The role flags are handled before anything else, because the parent starts this same
    // executable and a child must not begin a benchmark of its own.
    if (argc > 1 && std::strcmp(argv[1], bench::bare_window_flag) == 0) return bench::bare_window_main();
    int samples = env_number("BENCH_SAMPLES", 60);
    int calls = env_number("BENCH_CALLS", 200);
    // The child works out both counts itself from the environment it inherits, so they match those
    // the parent prints.
    if (argc > 1 && std::strcmp(argv[1], round_trips_flag) == 0) return print_round_trips(samples, calls);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_ipc needs a display: run it under Xvfb\n");
        return 2;
    }
    const char* exe_env = std::getenv("KESTRINE_EXE");
    std::filesystem::path app = exe_env ? exe_env : kestrine::current_executable_dir() / "kestrine";
    // The parent starts itself again under this name, so the executable must be called bench_ipc.
    std::string self = (kestrine::current_executable_dir() / "bench_ipc").string();

    // Waits for the child to end, so the round trips do not compete with the startups measured
    // below.
    auto trips = round_trips_in_child(self);

    auto root = std::filesystem::temp_directory_path() / ("kestrine-bench-" + std::to_string(getpid()));
    auto app_launch = bench::prepare_app_launch(std::filesystem::absolute(app), root / "install", root / "app-home");
    bench::Launch bare_launch{self, bench::bare_window_flag, bench::bare_ready_line, {}};
    // A copy with one added variable, so the two bare launches differ in nothing else.
    bench::Launch bare_no_gl_launch = bare_launch;
    bare_no_gl_launch.extra_environment.push_back(std::string(bench::bare_painting_variable) + "=no-gl");
    std::optional<bench::StartupSample> app_first, bare_first, app_repeat, bare_repeat, bare_no_gl;
    if (app_launch) {
        // The order matters: the first start of each side meets a fresh home, and the repeat must
        // follow in the same home. The launch without GL uses the bare home last, so it too counts
        // as a repeat start.
        app_first = bench::measure_startup(*app_launch, root / "app-home");
        bare_first = bench::measure_startup(bare_launch, root / "bare-home");
        app_repeat = bench::measure_startup(*app_launch, root / "app-home");
        bare_repeat = bench::measure_startup(bare_launch, root / "bare-home");
        bare_no_gl = bench::measure_startup(bare_no_gl_launch, root / "bare-home");
    } else {
        std::fprintf(stderr, "cannot prepare a private copy of %s\n", app.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    // Without round trips both references bind to this empty vector, whose percentiles are empty
    // and print as "failed".
    std::vector<double> none;
    const auto& app_us = trips ? trips->app_us : none;
    const auto& bare_us = trips ? trips->bare_us : none;
    auto call_ms = [](const bench::StartupSample& s) { return s.first_call_ms; };
    auto private_mib = [](const bench::StartupSample& s) { return s.memory.private_mib; };
    auto pss_mib = [](const bench::StartupSample& s) { return s.memory.pss_mib; };
    auto rss_mib = [](const bench::StartupSample& s) { return s.memory.rss_mib; };

    std::printf("IPC of the GTK backend against bare WebKitGTK\n");
    std::printf("round trips: %d alternating samples each, %d sequential calls per sample\n\n", samples, calls);
    std::printf("%-40s %12s %12s %8s\n", "", "kestrine", "bare WebKit", "ratio");
    row("round trip, median us", percentile(app_us, 0.5), percentile(bare_us, 0.5), "%.1f");
    row("round trip, p95 us", percentile(app_us, 0.95), percentile(bare_us, 0.95), "%.1f");
    row("first start to first host call, ms", pick(app_first, call_ms), pick(bare_first, call_ms), "%.0f");
    row("repeat start to first host call, ms", pick(app_repeat, call_ms), pick(bare_repeat, call_ms), "%.0f");
    row("private memory (Private_Dirty), MiB", pick(app_repeat, private_mib), pick(bare_repeat, private_mib), "%.1f");
    row("PSS, MiB", pick(app_repeat, pss_mib), pick(bare_repeat, pss_mib), "%.1f");
    row("RSS, MiB", pick(app_repeat, rss_mib), pick(bare_repeat, rss_mib), "%.1f");
    // The application's repeat start is used again here, now against the bare window that paints
    // without GL.
    row("private memory, bare window without GL", pick(app_repeat, private_mib), pick(bare_no_gl, private_mib), "%.1f");
    row("repeat start, bare window without GL", pick(app_repeat, call_ms), pick(bare_no_gl, call_ms), "%.0f");
    std::printf("\n");
    print_processes("kestrine", app_repeat);
    print_processes("bare WebKit", bare_repeat);
    print_processes("bare WebKit without GL", bare_no_gl);
    std::printf("\nFirst start: a fresh home (unpacking, add-in copy, certificate). Repeat start: the same home.\n"
                "The application runs as a private copy whose gateway and bridge use a free port.\n"
                "Memory: after the repeat start, summed over the process and its WebKit helper processes\n"
                "(from smaps_rollup), 2 s after the first call. The goal applies to private memory.\n"
                "The application's pages paint without GL; the bare window keeps WebKit's default (GL\n"
                "compositing), and the \"without GL\" rows compare against it painting the same way.\n");
    // One missing measurement is enough for status 1, although the table has been printed by then.
    bool complete = trips && app_first && bare_first && app_repeat && bare_repeat && bare_no_gl;
    return complete ? 0 : 1;
}
