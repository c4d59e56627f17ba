/*
 * Reduces a suggested name to a plain file name, then claims the first numbered variant that can
 * be created. The empty file left behind keeps the name taken until the download is written.
 */
#include "platform/download_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrine {

namespace {

constexpr int max_attempts = 10000;

std::string numbered(const std::string& name, int number) {
    if (number == 0) return name;
    auto dot = name.rfind('.');
    std::string suffix = " (" + std::to_string(number) + ")";
    if (dot == std::string::npos || dot == 0) return name + suffix;
    // The number goes before the last dot, so "a.tar.gz" becomes "a.tar (1).gz".
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

std::string safe_download_name(const std::string& suggested) {
    std::string name = suggested;
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    std::erase(name, '\0');
    // For a name made only of dots the search gives npos, which erases it all and leads to
    // "download".
    name.erase(0, name.find_first_not_of('.'));
    return name.empty() ? std::string("download") : name;
}

Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& dir, const std::string& suggested) {
    std::string name = safe_download_name(suggested);
    for (int number = 0; number < max_attempts; ++number) {
        auto path = dir / numbered(name, number);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name moves on to the next number; another error would most likely repeat.
        if (errno != EEXIST) return fail("cannot create " + path.string() + ": " + std::strerror(errno));
    }
    return fail("no free file name for " + name + " in " + dir.string());
}

}  // namespace kestrine
