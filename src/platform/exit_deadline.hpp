#pragma once
// Once the exit handlers have asked everything to stop, the process ends
// within a bounded time, whatever work is still pending.

#include <chrono>

namespace kestrine {

inline constexpr std::chrono::milliseconds exit_limit{3000};

// From now on the process ends with `code` after `limit` at the latest.
void arm_exit_deadline(int code, std::chrono::milliseconds limit = exit_limit);

// Ends the process with `code` now, without running destructors.
[[noreturn]] void exit_now(int code);

}  // namespace kestrine
