/*
 * Decides which paths and URLs may be reached, by glob patterns or by a list of picked entries.
 * FileScope puts paths through canonical_form both when admitting and when checking, so that both
 * sides are compared in one spelling. Its list is guarded by a mutex, taken only after the file
 * system has been asked.
 */
#include "platform/access/scopes.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/access/command_authority.hpp"

namespace kestrine {

namespace fs = std::filesystem;

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, text); });
}

// Component-wise: "/a/bc" is not inside "/a/b".
bool is_inside(const fs::path& folder, const fs::path& candidate) {
    auto [folder_end, candidate_end] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    // Running out of folder components means they all matched, so a folder also counts as inside
    // itself.
    return folder_end == folder.end();
}

bool is_unsafe_url_char(char c) {
    // Where char is signed, bytes above 0x7f would be negative and pass for control characters
    // without this cast.
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
}

}  // namespace

bool PatternScope::allows(std::string_view text) const { return any_matches(allow, text) && !denies(text); }

bool PatternScope::denies(std::string_view text) const { return any_matches(deny, text); }

std::optional<fs::path> canonical_form(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    auto canonical = fs::weakly_canonical(absolute, error);
    if (error) return std::nullopt;
    canonical = canonical.lexically_normal();
    // "/a/b/" ends in an empty component, which is_inside would fail to find in "/a/b/c", so it is
    // cut to "/a/b".
    if (!canonical.has_filename() && canonical != canonical.root_path()) canonical = canonical.parent_path();
    return canonical;
}

void FileScope::allow(const fs::path& path) {
    auto canonical = canonical_form(path);
    if (!canonical) return;
    std::error_code error;
    // The kind is settled at admission: a path that does not exist yet is kept as a file and
    // admits only itself.
    bool folder = fs::is_directory(*canonical, error);
    std::lock_guard lock(mutex_);
    picked_.push_back(Entry{std::move(*canonical), folder});
}

bool FileScope::allows(const fs::path& path) const {
    auto canonical = canonical_form(path);
    if (!canonical) return false;
    std::lock_guard lock(mutex_);
    return std::any_of(picked_.begin(), picked_.end(), [&](const Entry& entry) {
        return entry.folder ? is_inside(entry.path, *canonical) : entry.path == *canonical;
    });
}

bool OpenerScope::allows(std::string_view url) const {
    if (url.empty() || std::any_of(url.begin(), url.end(), is_unsafe_url_char)) return false;
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string normalised(url);
    std::transform(normalised.begin(), normalised.begin() + colon, normalised.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return patterns_.allows(normalised);
}

}  // namespace kestrine
