/*
 * Replaces an installation by preparing a complete new folder next to it and then swapping the
 * two. The archive is unpacked into the staging folder, its links are checked and the files to
 * keep are copied over before the swap. Up to that point the running installation is not touched,
 * so a failure costs only the staging folder. The old installation stays beside the new one until
 * it is explicitly forgotten.
 */
#include "commands/updater/install.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "commands/gateway/tar_archive.hpp"

namespace kestrine::updater {

namespace fs = std::filesystem;

namespace {

// Works on the path text alone, so targets need not exist. For folder /a/s, the candidate
// /a/s/../x becomes /a/x, whose relative form "../x" is outside; /a/s/lib gives "lib" and is
// inside.
bool inside(const fs::path& folder, const fs::path& candidate) {
    auto relative = candidate.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// The unpacker refuses writing through links; a link that merely points out is found here.
Result<void> check_links(const fs::path& staging) {
    std::error_code error;
    // The iterator does not descend through links to folders by default. A failed step ends the
    // loop and is reported after it.
    for (fs::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_symlink()) continue;
        auto target = fs::read_symlink(it->path(), error);
        if (error) break;
        // A relative target counts from the link's own folder: in staging/bin, "../lib/a" stays
        // inside while "../../a" leaves.
        if (target.is_absolute() || !inside(staging, it->path().parent_path() / target))
            return fail("the update holds a link that leaves its folder");
    }
    if (error) return fail("cannot check the unpacked update: " + error.message());
    return {};
}

Result<void> carry_over(const fs::path& install_dir, const fs::path& staging, const std::vector<std::string>& kept) {
    for (const auto& name : kept) {
        // A file the installation lacks is skipped, and one the update brings wins.
        // symlink_status() does not follow links, so even a dangling link in staging counts as
        // present and is not written through.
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

fs::path normal_folder(const fs::path& given) {
    auto folder = fs::absolute(given).lexically_normal();
    // "/opt/app/" has an empty last component; its parent path is "/opt/app", which gives beside()
    // a name to work with.
    return folder.filename().empty() ? folder.parent_path() : folder;
}

fs::path beside(const fs::path& install_dir, const std::string& suffix) {
    // For /opt/app and ".update-staging" this is /opt/.app.update-staging. Sharing the parent
    // folder matters because a rename cannot cross file systems.
    return install_dir.parent_path() / ("." + install_dir.filename().string() + suffix);
}

bool holds_marker(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(folder / installation_marker, error));
}

// Swaps the two folders in one step where the file system can, else by two renames with a way
// back; the old installation ends up at `previous`.
Result<void> swap_in(const fs::path& staging, const fs::path& install_dir, const fs::path& previous) {
    // A folder cannot be renamed onto one that is not empty, so the copy from an earlier update
    // has to go first.
    remove_quietly(previous);
    std::error_code error;
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) == 0) {
        // The update is already in place, so a failure here is not reported; the old installation
        // is then removed along with the staging path.
        fs::rename(staging, previous, error);  // staging now holds the old installation
        return {};
    }
    // These two errors mean that the file system or the kernel lacks the exchange; others are real
    // failures and must not lead to the two-step way.
    if (errno != EINVAL && errno != ENOSYS) return fail(std::string("cannot swap the update in: ") + std::strerror(errno));
    fs::rename(install_dir, previous, error);
    if (error) return fail("cannot move the installation aside: " + error.message());
    fs::rename(staging, install_dir, error);
    if (error) {
        std::error_code ignored;
        // Between the two renames there is no installation at its path, so the old one is moved
        // back when the second fails.
        fs::rename(previous, install_dir, ignored);
        return fail("cannot move the update in: " + error.message());
    }
    return {};
}

}  // namespace

Result<void> check_installation(const fs::path& given_dir) {
    auto install_dir = normal_folder(given_dir);
    if (holds_marker(install_dir)) return {};
    return fail("the application's folder " + install_dir.string() + " is not an installation (it has no " +
                installation_marker + " file), so no update is installed into it");
}

fs::path previous_installation(const fs::path& given_dir) {
    return beside(normal_folder(given_dir), ".update-previous");
}

Result<void> install_archive(const fs::path& archive, const fs::path& given_dir, const std::vector<std::string>& kept) {
    KESTRINE_TRY(check_installation(given_dir));
    auto install_dir = normal_folder(given_dir);
    auto staging = beside(install_dir, ".update-staging");
    remove_quietly(staging);
    std::error_code error;
    fs::create_directories(staging, error);
    if (error) return fail("cannot make the staging folder: " + error.message());
    // Wrapped in a lambda so that early returns also reach the clean-up of the staging folder
    // below.
    auto outcome = [&]() -> Result<void> {
        if (auto failure = gateway::unpack_tar_gz(archive, staging)) return fail("cannot unpack the update: " + failure->text);
        KESTRINE_TRY(check_links(staging));
        auto carried = kept;
        // The marker is carried along so that the new folder still passes check_installation()
        // when the archive does not bring one.
        carried.push_back(installation_marker);
        KESTRINE_TRY(carry_over(install_dir, staging, carried));
        return swap_in(staging, install_dir, previous_installation(install_dir));
    }();
    remove_quietly(staging);
    return outcome;
}

void forget_previous_installation(const fs::path& given_dir) {
    auto install_dir = normal_folder(given_dir);
    auto previous = previous_installation(install_dir);
    // Only what an update kept: both folders are installations.
    if (holds_marker(install_dir) && holds_marker(previous)) remove_quietly(previous);
}

}  // namespace kestrine::updater
