#pragma once
// Shared pieces of the IPC benchmark.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::bench {

// Microseconds per page -> host -> page round trip; one sample is the mean of a batch of calls.
struct RoundTrips {
    std::vector<double> app_us;
    std::vector<double> bare_us;
};

// Alternates batches between the real GTK backend and a bare WebKit view in the same main loop.
std::optional<RoundTrips> interleaved_round_trips(int samples, int calls_per_sample);

// One process's private memory (Private_Dirty), to show where the sum goes.
struct ProcessMemory {
    std::string name;
    double private_mib = 0;
};

// Summed over a process and its WebKit helper processes.
struct Footprint {
    double rss_mib = 0;
    double pss_mib = 0;
    double private_mib = 0;  // Private_Dirty
    std::vector<ProcessMemory> processes;
};

Footprint footprint_with_webkit_children(long root);

struct StartupSample {
    double first_call_ms = 0;  // from spawn to the ready line on standard error
    Footprint memory;          // a while after that line
};

// One program to start: `ready_line` is expected on its standard error.
struct Launch {
    std::string executable;
    std::string argument;
    std::string ready_line;
    std::vector<std::string> extra_environment;
};

// Starts `launch` with `home` as its home (and data, config, cache and runtime folders inside it).
std::optional<StartupSample> measure_startup(const Launch& launch, const std::filesystem::path& home);

// A private copy of the application in `root`, configured so that its gateway and the host's bridge
// use a free port, with `home` prepared to match.
std::optional<Launch> prepare_app_launch(const std::filesystem::path& app, const std::filesystem::path& root,
                                         const std::filesystem::path& home);

// The --bare-window mode: a plain WebKit window with an empty page that posts one message.
int bare_window_main();
inline constexpr const char* bare_window_flag = "--bare-window";
inline constexpr const char* bare_ready_line = "bare: posted";
// Set to "no-gl" in the bare window's environment: it paints without GL, as the application's pages do.
inline constexpr const char* bare_painting_variable = "BENCH_BARE_PAINTING";
inline constexpr const char* app_ready_line = "[Kestrine] ipc main ";

}  // namespace kestrine::bench
