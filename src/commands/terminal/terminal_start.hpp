#pragma once
// Starting an interactive shell on a new pseudo-terminal.

#include <memory>
#include <optional>
#include <string>

#include "commands/terminal/pseudo_terminal.hpp"
#include "commands/terminal/terminal_events.hpp"
#include "commands/terminal/terminal_session.hpp"

namespace kestrine::terminal {

// Blocks: resolves the folder and the shell, then, holding the registry lock
// (so the id check, the limit and the insertion are one step), opens the
// terminal, spawns the shell and registers the session; its thread then
// streams to `sink`, holding back while `page` lags. `id` is already validated.
// When `page` goes away, the session is closed as by terminal_close.
Result<TerminalCreated> start_terminal(const std::shared_ptr<TerminalRegistry>& registry, const std::string& id,
                                       const std::optional<std::string>& cwd, TerminalSize size, EventSink sink,
                                       const std::shared_ptr<PageSink>& page = nullptr);

}  // namespace kestrine::terminal
