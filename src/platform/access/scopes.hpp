#pragma once
// What the file-access and opener facilities may reach at run time.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

// Glob patterns ("*" any run); deny wins over allow.
struct PatternScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;

    bool allows(std::string_view text) const;
    bool denies(std::string_view text) const;
};

// The constant scopes of the application context.
struct AccessScopes {
    PatternScope file;    // path patterns every file-access call may reach
    PatternScope opener;  // URLs the opener may hand to the desktop
};

// Absolute, symlinks resolved as far as the path exists, no "." or "..", no
// trailing separator. Nothing when the path cannot be resolved.
std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& path);

// The files and folders the user picked in dialogs. Starts empty, only grows,
// and lives as long as the process.
class FileScope {
public:
    // Admits `path`: the file itself, or everything inside the folder.
    void allow(const std::filesystem::path& path);
    // True when the canonical form of `path` is a picked file or lies inside a picked folder.
    bool allows(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::filesystem::path path;
        bool folder = false;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> picked_;
};

// The opener's URL check: no whitespace or control characters, scheme
// compared case-insensitively, then the patterns.
class OpenerScope {
public:
    explicit OpenerScope(PatternScope patterns) : patterns_(std::move(patterns)) {}
    bool allows(std::string_view url) const;

private:
    PatternScope patterns_;
};

}  // namespace kestrine
