#pragma once
// Decoding of named command arguments, with the error texts the pages see.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/command_call.hpp"

namespace kestrine {

Result<std::string> arg_text(const CommandCall& call, const std::string& key);
// A text that goes to the system as it is (a path): refused when it holds a NUL byte.
Result<std::string> arg_system_text(const CommandCall& call, const std::string& key);
// Null and a missing key both mean absent; never fails for being absent.
Result<std::optional<std::string>> arg_optional_text(const CommandCall& call, const std::string& key);
Result<bool> arg_bool(const CommandCall& call, const std::string& key);
Result<std::uint16_t> arg_u16(const CommandCall& call, const std::string& key);
Result<Json> arg_json(const CommandCall& call, const std::string& key);
Result<Channel> arg_channel(const CommandCall& call, const std::string& key);

}  // namespace kestrine
