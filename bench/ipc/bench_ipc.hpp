#pragma once
// Shared pieces of the IPC benchmark.

#include <optional>
#include <string>

namespace kestrine::bench {

// Mean microseconds of one page -> host -> page round trip, measured by the page.
std::optional<double> app_round_trip_us(int calls);
std::optional<double> bare_round_trip_us(int calls);

struct StartupSample {
    double first_call_ms = 0;  // from spawn to the ready line on standard error
    double resident_mib = 0;   // the process and its WebKit children
};

// Starts `argv[0]` with `ready_line` expected on standard error.
std::optional<StartupSample> measure_startup(const std::string& executable, const std::string& argument,
                                             const std::string& ready_line);

// The --bare-window mode: a plain WebKit window with an empty page that posts one message.
int bare_window_main();
inline constexpr const char* bare_window_flag = "--bare-window";
inline constexpr const char* bare_ready_line = "bare: posted";

}  // namespace kestrine::bench
