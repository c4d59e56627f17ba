/*
 * Decides whether a facility call may go ahead by looking its key up in a map of grants. One
 * fitting grant is enough, and a key without grants is refused. The window label is tested with
 * glob_match, which the scopes share.
 */
#include "platform/access/command_authority.hpp"

#include <algorithm>

namespace kestrine {

CommandAuthority::CommandAuthority(std::map<std::string, std::vector<Grant>, std::less<>> allowed)
    : allowed_(std::move(allowed)) {}

namespace {

bool grant_fits(const Grant& grant, std::string_view window_label, bool local_page) {
    // A grant with no window patterns fits no window, since any_of over an empty list is false.
    if (grant.local_only && !local_page) return false;
    return std::any_of(grant.window_patterns.begin(), grant.window_patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, window_label); });
}

}  // namespace

std::optional<std::string> CommandAuthority::check(std::string_view key, std::string_view window_label,
                                                   bool local_page) const {
    auto entry = allowed_.find(key);
    if (entry != allowed_.end()) {
        for (const auto& grant : entry->second)
            if (grant_fits(grant, window_label, local_page)) return std::nullopt;
    }
    return "Command " + std::string(key) + " not allowed by ACL";
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy matching with one backtrack point: the last "*" seen.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The star takes one more character and matching restarts after it. With "*ab" on
            // "aab", the mismatch at index 1 moves resume from 0 to 1, and the retry from there
            // succeeds.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace kestrine
