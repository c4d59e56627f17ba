/*
 * Splits a path into components that remember their byte spans, then answers questions about the
 * parent and the last name from those spans. Results are cut from the original text, so separators
 * inside the kept part stay as they were written.
 */
#include "commands/file/path_text.hpp"

#include <vector>

#include "commands/file/utf8_text.hpp"

namespace kestrine::file {

namespace {

enum class Kind { Root, Current, Parent, Name };

struct Component {
    Kind kind;
    std::size_t begin, end;  // byte span in the path
};

// Empty pieces between doubled or trailing slashes yield no component: "a/./b//" gives the names
// at bytes 0 to 1 and 4 to 5.
std::vector<Component> components(std::string_view path) {
    std::vector<Component> parts;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        parts.push_back({Kind::Root, 0, 1});
        i = 1;
    }
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view text = path.substr(i, end - i);
        if (text == "..") parts.push_back({Kind::Parent, i, end});
        else if (text == ".") {
            if (i == 0) parts.push_back({Kind::Current, i, end});  // only a leading "." counts
        } else if (!text.empty())
            parts.push_back({Kind::Name, i, end});
        i = end + 1;
    }
    return parts;
}

}  // namespace

std::optional<std::string> lexical_parent(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || parts.back().kind == Kind::Root) return std::nullopt;
    if (parts.size() == 1) return std::string();
    // Cutting at the end of the last but one component also drops the separators after it: "/usr/"
    // gives "/", and "a/./b//" gives "a".
    return std::string(path.substr(0, parts[parts.size() - 2].end));
}

std::optional<std::string_view> final_name(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || parts.back().kind != Kind::Name) return std::nullopt;
    return path.substr(parts.back().begin, parts.back().end - parts.back().begin);
}

std::string lowercase_extension(std::string_view path) {
    auto name = final_name(path);
    if (!name) return {};
    auto dot = name->rfind('.');
    // A dot at position 0 marks a hidden name, whereas "a.tar.GZ" goes on with "GZ" and gives
    // "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    auto extension = name->substr(dot + 1);
    if (!is_valid_utf8(extension)) return {};
    return unicode_lowercase(extension);
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

}  // namespace kestrine::file
