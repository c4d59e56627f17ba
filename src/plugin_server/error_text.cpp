/*
 * Turns error codes into text, sending system and generic codes by number through
 * process::system_error_text so that Boost and standard errors read alike, while codes of other
 * categories keep their own message.
 */
#include "plugin_server/error_text.hpp"

#include "platform/process/child_process.hpp"

namespace kestrine::plugin_server {

std::string error_text(const boost::system::error_code& error) {
    if (error.category() == boost::system::system_category() || error.category() == boost::system::generic_category())
        return process::system_error_text(error.value());
    return error.message();
}

std::string error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return process::system_error_text(error.value());
    return error.message();
}

}  // namespace kestrine::plugin_server
