#pragma once
// The application's command table, assembled from the features that own the bodies.

#include <array>
#include <string_view>

#include "core/dispatcher.hpp"

namespace kestrine {

// The 66 names of the application's command interface, in handler order.
extern const std::array<std::string_view, 66> command_interface;

// Every command whose body is built, in handler order.
std::vector<CommandSpec> registered_commands();
const CommandTable& application_commands();

}  // namespace kestrine
