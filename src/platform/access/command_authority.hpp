#pragma once
// The access layer for the framework's own facility operations: which
// operation a page may call, from which windows. Application commands skip it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

struct Grant {
    bool local_only = true;                    // only pages served from the page table
    std::vector<std::string> window_patterns;  // glob patterns over window labels
};

class CommandAuthority {
public:
    CommandAuthority() = default;
    explicit CommandAuthority(std::map<std::string, std::vector<Grant>, std::less<>> allowed);

    // Nothing when allowed; otherwise "Command {key} not allowed by ACL".
    std::optional<std::string> check(std::string_view key, std::string_view window_label,
                                     bool local_page) const;

    const std::map<std::string, std::vector<Grant>, std::less<>>& allowed() const { return allowed_; }

private:
    std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
};

// "*" matches any run of characters (including none); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kestrine
