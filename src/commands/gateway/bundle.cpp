/*
 * Installs two archives from the resource directory into the app data directory, each guarded by a
 * marker file holding the application version. The gateway is unpacked straight into its final
 * directory, and its marker is written last, so an interrupted extraction is repeated at the next
 * setup. Python is unpacked into a staging folder, checked for its interpreter and only then
 * renamed into place. Progress goes to stderr, while failures return to the caller as text.
 */
#include "commands/gateway/bundle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "commands/gateway/gateway_text.hpp"
#include "platform/facilities/file_io.hpp"
#include "platform/unique_fd.hpp"
#include "commands/gateway/tar_archive.hpp"

namespace kestrine::gateway {

namespace fs = std::filesystem;

namespace {

constexpr auto owner_group_other_execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

struct GatewayFiles {
    // Members are initialised in declaration order, so directory must stay ahead of the three
    // paths built from it.
    fs::path archive, directory, entry_script, version_marker, cached_build_id;

    GatewayFiles(const fs::path& resource_dir, const fs::path& app_data_dir)
        : archive(resource_dir / "gateway-bundle.tar.gz"),
          directory(app_data_dir / "gateway"),
          entry_script(directory / "src" / "gateway" / "start.ts"),
          version_marker(directory / ".version"),
          cached_build_id(directory / "gateway-build-id.txt") {}
};

struct PythonFiles {
    // Here runtime must stay ahead of executable and version_marker. The marker lies inside the
    // runtime folder, so deleting the runtime deletes its marker as well. The staging folder is a
    // sibling of the runtime, since a rename cannot cross file systems.
    fs::path archive, runtime, executable, version_marker, staging;

    PythonFiles(const fs::path& resource_dir, const fs::path& app_data_dir)
        : archive(resource_dir / "python-runtime.tar.gz"),
          runtime(app_data_dir / "python"),
          executable(runtime / "base" / "bin" / "python3"),
          version_marker(runtime / ".kestrine-runtime-version"),
          staging(app_data_dir / ".python-runtime-extracting") {}
};

// The whole file as text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_text_file(const fs::path& path) {
    auto content = read_whole_file(path);
    // Bytes that are not UTF-8 are treated like a missing file, which for a version marker leads
    // to a new extraction.
    if (!content || !is_valid_utf8(content.value())) return std::nullopt;
    return std::move(content).value();
}

// Replaces the file's content with `text`; the system's error text on failure.
std::optional<std::string> write_text_file(const fs::path& path, std::string_view text) {
    // O_TRUNC empties the file before anything is written, so a write that fails midway leaves a
    // shortened text.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return os_error_text(errno);
    while (!text.empty()) {
        ssize_t written = ::write(file.get(), text.data(), text.size());
        // A signal can interrupt the call before any byte is written; that is no failure, and the
        // same bytes are tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return os_error_text(errno);
        // One call may accept only part of the text: if 3 of 8 bytes are written, the loop goes on
        // with the other 5.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

// Deletes `folder` with everything in it when it exists; the error text otherwise.
std::optional<std::string> remove_folder(const fs::path& folder) {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling link at this path is still found
    // and removed.
    if (!fs::exists(fs::symlink_status(folder, error))) return std::nullopt;
    fs::remove_all(folder, error);
    if (error) return error_text(error);
    return std::nullopt;
}

// Whether the unpacked gateway must be replaced; the reason, or that it is current, is printed.
bool gateway_needs_unpacking(const GatewayFiles& files, std::string_view app_version,
                             const fs::path& resource_dir) {
    std::error_code error;
    // A script that cannot be examined gives false as well and so leads to unpacking.
    if (!fs::exists(files.entry_script, error)) {
        stderr_line("[Gateway] Gateway script not found, need extraction");
        return true;
    }
    auto marker = read_text_file(files.version_marker);
    if (!marker) {
        stderr_line("[Gateway] No version marker found, re-extracting");
        return true;
    }
    // Trimming lets a marker of "1.4.0" with a trailing newline match version "1.4.0". The view
    // points into marker, which must outlive it.
    std::string_view cached_version = trim_unicode_white_space(*marker);
    if (cached_version != app_version) {
        stderr_line("[Gateway] App version mismatch: cached=" + std::string(cached_version) +
                    ", app=" + std::string(app_version) + ", re-extracting");
        return true;
    }
    // Left until last because it has to read the archive, while the checks above need only small
    // files on disk.
    std::string shipped_id = extract_build_id_from_bundle(resource_dir);
    // A missing id file reads as empty, so it differs from an id the archive does carry and causes
    // a new extraction.
    std::string cached_id_text = read_text_file(files.cached_build_id).value_or("");
    std::string cached_id(trim_unicode_white_space(cached_id_text));
    std::string new_id(trim_unicode_white_space(shipped_id));
    // When the archive yields no id there is nothing to compare, and the matching application
    // version is enough to keep the files.
    if (!shipped_id.empty() && new_id != cached_id) {
        stderr_line("[Gateway] Gateway build ID changed: cached='" + cached_id + "', new='" + new_id +
                    "', re-extracting");
        return true;
    }
    stderr_line("[Gateway] Gateway up-to-date (app=" + std::string(app_version) + ", build_id=" + cached_id + ")");
    return false;
}

// Makes a file runnable when none of its execute bits is set.
Result<void> ensure_executable(const fs::path& file, const std::string& inspect_error,
                               const std::string& mark_error) {
    std::error_code error;
    auto status = fs::status(file, error);
    if (error) return fail(inspect_error + error_text(error));
    // One execute bit is enough, whoever it belongs to: 0744 is left alone, while 0644 becomes
    // 0755.
    if ((status.permissions() & owner_group_other_execute) != fs::perms::none) return {};
    fs::permissions(file, static_cast<fs::perms>(0755), fs::perm_options::replace, error);
    if (error) return fail(mark_error + error_text(error));
    return {};
}

// Clears what an earlier interrupted run may have left, so that the staging folder holds files
// from this archive alone. A failed extraction leaves its partial files there for the next run to
// clear; the installed runtime is not touched in this step.
Result<void> unpack_python_into_staging(const PythonFiles& files) {
    if (auto failure = remove_folder(files.staging))
        return fail("Failed to clean Python staging directory: " + *failure);
    std::error_code error;
    fs::create_directories(files.staging, error);
    if (error) return fail("Failed to create Python staging directory: " + error_text(error));
    stderr_line("[Gateway] Extracting python-runtime.tar.gz -> " + quoted_path(files.staging));
    if (auto failure = unpack_tar_gz(files.archive, files.staging)) {
        // Tells an archive that could not be opened from one that broke during extraction, as the
        // two get different messages.
        bool opening = failure->stage == UnpackFailure::Stage::Open;
        return fail(std::string(opening ? "Failed to open python-runtime.tar.gz: "
                                        : "Failed to extract python-runtime.tar.gz: ") +
                    failure->text);
    }
    return {};
}

// Moves a fully unpacked and checked runtime in place of the old one, then marks it.
Result<void> activate_python_runtime(const PythonFiles& files, std::string_view app_version) {
    // The archive must hold a top-level "python" folder; that folder, not the staging folder
    // around it, becomes the runtime.
    fs::path unpacked = files.staging / "python";
    std::error_code error;
    // Checked before the old runtime is deleted, so an archive with the wrong layout leaves the
    // installed one in place.
    if (!fs::is_regular_file(unpacked / "base" / "bin" / "python3", error)) {
        fs::remove_all(files.staging, error);
        return fail("Bundled Python archive has an invalid layout; missing " +
                    quoted_path(unpacked / "base" / "bin" / "python3"));
    }
    // A rename cannot replace a folder that has contents, so the old runtime has to go first. If
    // the rename then fails, neither interpreter nor marker is left, and the next setup unpacks
    // again.
    if (auto failure = remove_folder(files.runtime)) return fail("Failed to clean old Python runtime: " + *failure);
    fs::rename(unpacked, files.runtime, error);
    if (error) return fail("Failed to activate Python runtime: " + error_text(error));
    // The outcome is ignored: the runtime is already in place, and the next unpacking clears
    // leftovers anyway.
    fs::remove_all(files.staging, error);
    // Written last, so the marker appears only beside a runtime that was checked and moved. Unlike
    // the gateway's marker, a failure here is reported.
    if (auto failure = write_text_file(files.version_marker, app_version))
        return fail("Failed to write Python runtime version: " + *failure);
    return {};
}

}  // namespace

Result<fs::path> setup_gateway_runtime(const fs::path& resource_dir, const fs::path& app_data_dir,
                                       std::string_view app_version) {
    GatewayFiles files(resource_dir, app_data_dir);
    if (!gateway_needs_unpacking(files, app_version, resource_dir)) return files.directory;
    std::error_code error;
    // Tested before the old directory is removed, so a missing archive does not cost the user the
    // gateway already unpacked.
    if (!fs::exists(files.archive, error))
        return fail("gateway-bundle.tar.gz not found: " + quoted_path(files.archive));
    // Starting from an empty directory keeps files that the new archive no longer contains from
    // lingering, and removes the old marker before extraction begins.
    if (auto failure = remove_folder(files.directory)) return fail("Failed to clean old gateway dir: " + *failure);
    fs::create_directories(files.directory, error);
    if (error) return fail("Failed to create gateway dir: " + error_text(error));
    KESTRINE_TRY(extract_gateway_bundle(files.archive, files.directory));
    // Without the marker the next start simply unpacks again.
    (void)write_text_file(files.version_marker, app_version);
    return files.directory;
}

Result<fs::path> setup_python_runtime(const fs::path& resource_dir, const fs::path& app_data_dir,
                                      std::string_view app_version) {
    PythonFiles files(resource_dir, app_data_dir);
    std::error_code error;
    // The archive is required even when the unpacked runtime is current.
    if (!fs::is_regular_file(files.archive, error))
        return fail("Bundled macOS Python runtime not found: " + quoted_path(files.archive));
    std::string marker = read_text_file(files.version_marker).value_or("");
    // Both conditions are needed: a matching marker does not help if the interpreter has been
    // deleted, and an interpreter without a marker may belong to another version.
    if (fs::is_regular_file(files.executable, error) && trim_unicode_white_space(marker) == app_version) {
        stderr_line("[Gateway] Python runtime up-to-date (app=" + std::string(app_version) + ")");
    } else {
        KESTRINE_TRY(unpack_python_into_staging(files));
        KESTRINE_TRY(activate_python_runtime(files, app_version));
    }
    // Runs for a runtime that was already current too, so lost execute bits are restored without
    // unpacking again.
    KESTRINE_TRY(ensure_executable(files.executable, "Failed to inspect bundled Python executable: ",
                                   "Failed to mark bundled Python executable as executable: "));
    stderr_line("[Gateway] Bundled Python ready: " + quoted_path(files.executable));
    return app_data_dir;
}

Result<void> extract_gateway_bundle(const fs::path& archive, const fs::path& target) {
    stderr_line("[Gateway] Extracting gateway-bundle.tar.gz -> " + quoted_path(target));
    if (auto failure = unpack_tar_gz(archive, target)) {
        bool opening = failure->stage == UnpackFailure::Stage::Open;
        return fail(std::string(opening ? "Failed to open gateway-bundle.tar.gz: " : "Failed to extract tar.gz: ") +
                    failure->text);
    }
    stderr_line("[Gateway] Extraction complete");
    return {};
}

std::string extract_build_id_from_bundle(const fs::path& resource_dir) {
    // Tar stores member names as they were given when packing, with or without a leading "./", so
    // both spellings are looked up.
    return read_tar_gz_entry(resource_dir / "gateway-bundle.tar.gz", {"./gateway-build-id.txt", "gateway-build-id.txt"})
        .value_or("");
}

}  // namespace kestrine::gateway
