#pragma once
// The two threads that carry the gateway's standard output and standard error
// to the host's standard error and to the gateway log.

#include <memory>

#include "commands/gateway/log_sink.hpp"
#include "platform/unique_fd.hpp"

namespace kestrine::gateway {

// `log` may be null: the lines then reach standard error only.
void spawn_stdout_forwarder(UniqueFd pipe, std::shared_ptr<SharedGatewayLog> log);
void spawn_stderr_forwarder(UniqueFd pipe, std::shared_ptr<SharedGatewayLog> log);

}  // namespace kestrine::gateway
