#include "commands/updater/install.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "commands/gateway/tar_archive.hpp"

namespace kestrine::updater {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& folder, const fs::path& candidate) {
    auto relative = candidate.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// The unpacker refuses writing through links; a link that merely points out is found here.
Result<void> check_links(const fs::path& staging) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_symlink()) continue;
        auto target = fs::read_symlink(it->path(), error);
        if (error) break;
        if (target.is_absolute() || !inside(staging, it->path().parent_path() / target))
            return fail("the update holds a link that leaves its folder");
    }
    if (error) return fail("cannot check the unpacked update: " + error.message());
    return {};
}

Result<void> carry_over(const fs::path& install_dir, const fs::path& staging, const std::vector<std::string>& kept) {
    for (const auto& name : kept) {
        std::error_code error;
        if (!fs::is_regular_file(install_dir / name, error) || fs::exists(fs::symlink_status(staging / name, error)))
            continue;
        fs::copy_file(install_dir / name, staging / name, error);
        if (error) return fail("cannot keep " + name + ": " + error.message());
    }
    return {};
}

void remove_quietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Swaps the two folders in one step where the file system can, else by two renames with a way back.
Result<void> swap_in(const fs::path& staging, const fs::path& install_dir) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return fail(std::string("cannot swap the update in: ") + std::strerror(errno));
    auto previous = install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-previous");
    remove_quietly(previous);
    std::error_code error;
    fs::rename(install_dir, previous, error);
    if (error) return fail("cannot move the installation aside: " + error.message());
    fs::rename(staging, install_dir, error);
    if (error) {
        std::error_code ignored;
        fs::rename(previous, install_dir, ignored);
        return fail("cannot move the update in: " + error.message());
    }
    fs::rename(previous, staging, error);
    return {};
}

}  // namespace

Result<void> install_archive(const fs::path& archive, const fs::path& given_dir, const std::vector<std::string>& kept) {
    auto install_dir = fs::absolute(given_dir).lexically_normal();
    if (install_dir.filename().empty()) install_dir = install_dir.parent_path();
    auto staging = install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-staging");
    remove_quietly(staging);
    std::error_code error;
    fs::create_directories(staging, error);
    if (error) return fail("cannot make the staging folder: " + error.message());
    auto outcome = [&]() -> Result<void> {
        if (auto failure = gateway::unpack_tar_gz(archive, staging)) return fail("cannot unpack the update: " + failure->text);
        KESTRINE_TRY(check_links(staging));
        KESTRINE_TRY(carry_over(install_dir, staging, kept));
        return swap_in(staging, install_dir);
    }();
    // After a swap the staging folder holds the previous installation.
    remove_quietly(staging);
    return outcome;
}

}  // namespace kestrine::updater
