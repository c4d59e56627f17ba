/*
 * Decides which of two release versions is newer, or whether they are the same. Both public
 * functions send their two texts through parse, which gives numbers and dotted identifier lists or
 * nothing at all, and then read the sign of one shared ordering. That ordering goes from the three
 * numbers to the pre-release list and last to the build list, stopping at the first difference. A
 * text that does not parse makes either answer false, so a false from one function does not imply
 * a true from the other.
 */
#include "commands/updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kestrine::updater {

namespace {

struct SemVer {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre, build;
};

std::vector<std::string> split_dots(const std::string& text) {
    std::vector<std::string> parts;
    // An absent pre-release or build group arrives here as empty text. Without this return it
    // would become one empty identifier, and compare could no longer tell a release from a
    // pre-release by an empty list.
    if (text.empty()) return parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = text.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(text.substr(start, dot - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<unsigned long long> number_of(const std::string& text) {
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits and fit the type: "12" gives 12, while "12a", "" and a number
    // too large for 64 bits give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<SemVer> parse(std::string_view raw) {
    auto first = raw.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return std::nullopt;
    // The second search cannot fail, since a character that is not blank was just found.
    raw = raw.substr(first, raw.find_last_not_of(" \t\r\n\f\v") - first + 1);
    while (!raw.empty() && raw.front() == 'v') raw.remove_prefix(1);
    static const std::regex semver(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?)"
        R"((?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$)");
    // The match keeps iterators into this string, so it has to be a named copy that outlives the
    // reads of the groups below.
    std::string text(raw);
    std::smatch match;
    if (!std::regex_match(text, match, semver)) return std::nullopt;
    auto major = number_of(match[1]), minor = number_of(match[2]), patch = number_of(match[3]);
    if (!major || !minor || !patch) return std::nullopt;
    return SemVer{*major, *minor, *patch, split_dots(match[4]), split_dots(match[5])};
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones.
int compare_identifier(const std::string& a, const std::string& b) {
    auto na = number_of(a), nb = number_of(b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    if (na) return -1;
    if (nb) return 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (int order = compare_identifier(a[i], b[i])) return order;
    // When one list is the start of the other, the longer one ranks higher: "beta" is below
    // "beta.1".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // A release ranks above its pre-releases.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int order = compare_identifiers(a.pre, b.pre)) return order;
    // Build metadata breaks the last tie here, so 1.0.0+2 counts as newer than 1.0.0+1, and
    // 1.0.0+1 as newer than 1.0.0.
    return compare_identifiers(a.build, b.build);
}

}  // namespace

bool is_version_newer(std::string_view candidate, std::string_view current) {
    auto a = parse(candidate), b = parse(current);
    return a && b && compare(*a, *b) > 0;
}

bool same_version(std::string_view a, std::string_view b) {
    auto x = parse(a), y = parse(b);
    return x && y && compare(*x, *y) == 0;
}

}  // namespace kestrine::updater
