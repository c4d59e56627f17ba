#pragma once
// Lexical path operations: the text alone, never the file system.

#include <optional>
#include <string>
#include <string_view>

namespace kestrine::file {

// The path without its last component, trailing separators and "." components
// ignored; nothing for the root and the empty path, "" for one relative component.
std::optional<std::string> lexical_parent(std::string_view path);

// The last component when it is a name (not the root, "." or "..").
std::optional<std::string_view> final_name(std::string_view path);

// Lower-cased text after the last "." of the final name; "" for none, for a
// hidden name such as ".bashrc" and for an extension that is not UTF-8.
std::string lowercase_extension(std::string_view path);

// `folder` + "/" + `name`, without doubling a separator `folder` already ends in.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace kestrine::file
