#pragma once
// The thread each session owns: it streams the shell's output to the page,
// writes the queued input as the terminal takes it, kills the shell's group
// when a hang-up has not ended it in time, waits for the shell to end, takes
// the session out of the registry and sends the exit message last. While
// the page has not taken most of what it was sent, the shell's output stays in
// the terminal, so a page that lags holds the shell back.

#include <memory>
#include <string>

#include "commands/terminal/pseudo_terminal.hpp"
#include "commands/terminal/terminal_events.hpp"
#include "commands/terminal/terminal_session.hpp"

namespace kestrine::terminal {

struct SessionThreadParts {
    UniqueFd terminal;  // a second, non-blocking handle of the master side: output and input
    std::shared_ptr<TerminalInput> input;
    ChildProcess child;
    std::shared_ptr<TerminalRegistry> registry;
    std::string id;
    std::weak_ptr<TerminalSession> session;  // never keeps the session alive
    EventSink sink;
    std::shared_ptr<PageSink> page;  // the page behind `sink`; output waits while it lags
};

void run_session_thread(SessionThreadParts parts);

}  // namespace kestrine::terminal
