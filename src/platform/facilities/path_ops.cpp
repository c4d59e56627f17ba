/*
 * Answers path questions for pages: where well-known folders are, and how to join, split and
 * normalise path text. Folder lookups combine the application's own paths, environment variables
 * and the user-dirs.dirs file. The text functions work on the characters of the path without
 * looking at the file system, except that resolve starts from the current folder. Small adapters
 * read the arguments and wrap these functions as operations.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/facilities/facility_ops.hpp"
#include "platform/facilities/op_args.hpp"

namespace kestrine {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all count as not given.
    if (!value || !*value || !fs::path(value).is_absolute()) return std::nullopt;
    return fs::path(value);
}

// A folder named in user-dirs.dirs (XDG_DOWNLOAD_DIR="$HOME/Downloads"), or nothing.
std::optional<fs::path> xdg_user_dir(const fs::path& home, const std::string& key) {
    fs::path config = environment_path("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream file(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        // rfind with position 0 is a prefix test, so comments and other keys are skipped.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With home /home/u, the quoted value "$HOME/Downloads" loses its quotes above, then the 5
        // characters of $HOME are replaced, giving /home/u/Downloads.
        if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
        // A value that is still relative is passed over and the search goes on, so the first
        // usable line wins.
        if (fs::path(value).is_absolute()) return fs::path(value);
    }
    return std::nullopt;
}

Result<fs::path> named_directory(const Application& app, const std::string& name) {
    if (name == "AppData") {
        if (!app.paths().app_data_dir) return fail("unable to resolve the AppData directory");
        return *app.paths().app_data_dir;
    }
    if (name == "Resource") return app.paths().resource_dir;
    if (name == "Executable") return app.paths().executable_dir;
    if (name == "Temp") {
        std::error_code error;
        auto temp = fs::temp_directory_path(error);
        if (error) return fail("unable to resolve the Temp directory");
        return temp;
    }
    // The folders above don't depend on HOME and resolve without it. From here on a missing HOME
    // fails every name, even an unknown one.
    auto home = environment_path("HOME");
    if (!home) return fail("unable to resolve the " + name + " directory");
    if (name == "Home") return *home;
    if (name == "Download") return xdg_user_dir(*home, "XDG_DOWNLOAD_DIR").value_or(*home / "Downloads");
    if (name == "Document") return xdg_user_dir(*home, "XDG_DOCUMENTS_DIR").value_or(*home / "Documents");
    return fail("unknown directory " + name);
}

// "a/b/" names "b", like "a/b".
fs::path without_trailing_separator(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    // The root "/" has no relative part, so the loop ends there and the root is kept.
    return path;
}

std::string text_or_dot(const fs::path& path) { return path.empty() ? "." : path.string(); }

// Parts are glued as text, so a leading slash in a later part doesn't start over: "a" and "/b"
// give "a/b". Empty parts are skipped, and nothing at all gives ".".
std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return text_or_dot(fs::path(joined).lexically_normal());
}

std::string resolve(const std::vector<std::string>& parts) {
    std::error_code error;
    fs::path resolved = fs::current_path(error);
    // Unlike join, an absolute part replaces everything before it: "a" and "/b" give "/b".
    for (const auto& part : parts) resolved /= part;
    return without_trailing_separator(resolved.lexically_normal()).string();
}

std::string basename(const std::string& path, const std::optional<std::string>& ext) {
    std::string name = without_trailing_separator(fs::path(path)).filename().string();
    // The name must be longer than the extension, so ".txt" stays whole when ".txt" is to be
    // removed, while "a.txt" becomes "a". The dot is not implied: removing "txt" leaves "a.".
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
        name.resize(name.size() - ext->size());
    return name;
}

std::string dirname(const std::string& path) {
    fs::path trimmed = without_trailing_separator(fs::path(path));
    // The root is its own parent. "/a/b/" gives "/a", and a bare "a" gives ".".
    return trimmed == trimmed.root_path() ? text_or_dot(trimmed) : text_or_dot(trimmed.parent_path());
}

std::string extname(const std::string& path) {
    std::string ext = without_trailing_separator(fs::path(path)).extension().string();
    // Drops the dot: "a.tar.gz" gives "gz". A name such as ".profile" has no extension, and substr
    // is skipped for the empty string, where position 1 would throw.
    return ext.empty() ? ext : ext.substr(1);
}

using PathFunction = std::function<Json(const std::string&)>;

FacilityOp on_path(PathFunction function) {
    return answer_now([function = std::move(function)](Application&, const CommandCall& call) -> Result<Json> {
        ArgReader args(call);
        auto path = args.string("path");
        if (args.failed()) return args.take_error();
        return function(path);
    });
}

FacilityOp on_paths(std::function<std::string(const std::vector<std::string>&)> function) {
    return answer_now([function = std::move(function)](Application&, const CommandCall& call) -> Result<Json> {
        ArgReader args(call);
        auto paths = args.strings("paths");
        if (args.failed()) return args.take_error();
        return Json(function(paths));
    });
}

}  // namespace

void add_path_ops(FacilityTable& table) {
    table["path.resolve_directory"] = answer_now([](Application& app, const CommandCall& call) -> Result<Json> {
        ArgReader args(call);
        auto name = args.string("directory");
        if (args.failed()) return args.take_error();
        auto directory = KESTRINE_TRY(named_directory(app, name));
        return Json(directory.string());
    });
    table["path.join"] = on_paths(join);
    table["path.resolve"] = on_paths(resolve);
    table["path.basename"] = answer_now([](Application&, const CommandCall& call) -> Result<Json> {
        ArgReader args(call);
        auto path = args.string("path");
        auto ext = args.optional_string("ext");
        if (args.failed()) return args.take_error();
        return Json(basename(path, ext));
    });
    table["path.dirname"] = on_path([](const std::string& path) { return Json(dirname(path)); });
    table["path.extname"] = on_path([](const std::string& path) { return Json(extname(path)); });
    table["path.normalize"] = on_path([](const std::string& path) {
        // Purely textual: "a/../b" becomes "b" even if a is a link. Unlike resolve, this keeps a
        // trailing slash.
        return Json(text_or_dot(fs::path(path).lexically_normal()));
    });
    table["path.is_absolute"] = on_path([](const std::string& path) { return Json(fs::path(path).is_absolute()); });
}

}  // namespace kestrine
