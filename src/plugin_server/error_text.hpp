#pragma once
// Error texts as the host writes them: system errors carry their number, as in
// "Address already in use (os error 98)".

#include <boost/system/error_code.hpp>
#include <string>
#include <system_error>

namespace kestrine::plugin_server {

std::string error_text(const boost::system::error_code& error);
std::string error_text(const std::error_code& error);

}  // namespace kestrine::plugin_server
