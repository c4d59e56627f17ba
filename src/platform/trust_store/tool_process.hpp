#pragma once
// Small helper tools run without a shell: run to completion, or started and left to run.

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kestrine {

struct ToolRun {
    int exit_code = 0;   // 128 + signal number when the tool was killed
    std::string output;  // standard output and standard error together, at most 64 KiB
};

// Runs argv[0] (looked up on PATH) with the arguments and waits for it. Fails
// only when the tool cannot be started.
Result<ToolRun> run_tool(const std::vector<std::string>& argv);

// Starts argv[0] (looked up on PATH) in a session of its own and does not wait for it.
Result<void> start_detached(const std::vector<std::string>& argv);

}  // namespace kestrine
