/*
 * Works out how the gateway is run: program, arguments, environment and first configuration file.
 * gateway_command() asks get_node_exe() for the interpreter and then either runs the tsx script
 * through the shipped node or executes that script directly. Its environment starts as a copy of
 * the host's, has the gateway's variables written over it, and is flattened to "NAME=value" texts
 * at the end. provide_gateway_config() stands apart from this and needs the app data directory to
 * exist already.
 */
#include "commands/gateway/launch.hpp"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "commands/gateway/gateway_text.hpp"

extern char** environ;

namespace kestrine::gateway {

namespace fs = std::filesystem;

namespace {

constexpr auto any_execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

// An unset variable and one that is not valid UTF-8 look the same to the caller; a variable set to
// an empty text is still returned.
std::optional<std::string> host_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::map<std::string, std::string> host_environment() {
    std::map<std::string, std::string> variables;
    // The first '=' divides an entry, so "A=b=c" gives the name A and the value "b=c". Entries
    // without a name are skipped, and of two entries with one name emplace() keeps the first.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

// The map already holds the host's raw values. A readable KESTRINE_BRAND_FILE from the host wins
// over the shipped file; one that is not UTF-8 counts as unset and is overwritten if the shipped
// file exists.
void set_brand_variables(std::map<std::string, std::string>& variables, const fs::path& resource_dir) {
    if (auto overlay = host_variable("KESTRINE_BRAND_OVERLAY")) {
        stderr_line("[Gateway] Forwarding KESTRINE_BRAND_OVERLAY=" + *overlay);
        variables["KESTRINE_BRAND_OVERLAY"] = *overlay;
    }
    if (auto brand_file = host_variable("KESTRINE_BRAND_FILE")) {
        variables["KESTRINE_BRAND_FILE"] = *brand_file;
        return;
    }
    fs::path shipped = resource_dir / ".brands" / "brand.json";
    std::error_code error;
    if (!fs::exists(shipped, error)) return;
    stderr_line("[Gateway] Using bundled brand config: " + quoted_path(shipped));
    variables["KESTRINE_BRAND_FILE"] = path_text(shipped);
}

// The host's environment with the gateway's variables set; the shipped node's folder leads the search path.
std::map<std::string, std::string> gateway_environment(const LaunchLayout& layout, const fs::path* shipped_node) {
    std::map<std::string, std::string> variables = host_environment();
    std::string host_path = host_variable("PATH").value_or("");
    if (shipped_node) {
        fs::path folder = shipped_node->parent_path().empty() ? fs::path(".") : shipped_node->parent_path();
        // With the node at /opt/app/node and a host PATH of /usr/bin this gives
        // "/opt/app:/usr/bin", so a helper that looks for "node" finds the shipped one first.
        variables["PATH"] = path_text(folder) + ":" + host_path;
    } else {
        variables["PATH"] = host_path;
    }
    variables["NODE_PATH"] = path_text(layout.gateway_dir / "node_modules");
    variables["KESTRINE_RESOURCE_DIR"] = path_text(layout.resource_dir);
    variables["KESTRINE_RESOURCES"] = path_text(layout.python_home);
    // These three keep Python from writing .pyc files, from loading packages out of the user's own
    // site directory, and from taking its text encoding from the locale.
    variables["PYTHONDONTWRITEBYTECODE"] = "1";
    variables["PYTHONNOUSERSITE"] = "1";
    variables["PYTHONUTF8"] = "1";
    variables["KESTRINE_CHROME_EXT_DIR"] = path_text(layout.app_data_dir / "data" / "plugins" / "chrome");
    set_brand_variables(variables, layout.resource_dir);
    return variables;
}

}  // namespace

fs::path get_node_exe(const fs::path& resource_dir) {
    fs::path shipped = resource_dir / "node";
    std::error_code error;
    auto status = fs::status(shipped, error);
    if (error || !fs::exists(status)) return "node";
    // One execute bit of the three is enough to leave the file's permissions alone.
    if ((status.permissions() & any_execute) == fs::perms::none) {
        stderr_line("[Gateway] Fixing execute permission on bundled node");
        fs::permissions(shipped, static_cast<fs::perms>(0755), fs::perm_options::replace, error);
    }
    return shipped;
}

Result<void> provide_gateway_config(const LaunchLayout& layout) {
    fs::path config = layout.app_data_dir / "kestrine.yaml";
    std::error_code error;
    // symlink_status() does not follow links, so a link whose target is missing still counts as a
    // configuration and is left in place.
    if (fs::exists(fs::symlink_status(config, error))) return {};
    const fs::path templates[] = {layout.resource_dir / "kestrine.example.yaml",
                                  layout.resource_dir / "_up_" / "kestrine.example.yaml"};
    for (const auto& candidate : templates) {
        if (!fs::exists(candidate, error)) continue;
        // Without options copy_file() refuses an existing target: a configuration that appears
        // after the check above gives an error and is not overwritten.
        fs::copy_file(candidate, config, error);
        if (error) return fail("复制初始配置文件失败: " + error_text(error));
        stderr_line("[Gateway] Copied initial config: " + quoted_path(candidate) + " -> " + quoted_path(config));
        return {};
    }
    // A missing template is only a warning. The result is still success, so the start goes on
    // without a configuration file.
    stderr_line("[Gateway] Warning: kestrine.example.yaml not found, search paths: [" + quoted_path(templates[0]) +
                ", " + quoted_path(templates[1]) + "]");
    return {};
}

LaunchCommand gateway_command(const LaunchLayout& layout) {
    fs::path node = get_node_exe(layout.resource_dir);
    fs::path tsx = layout.gateway_dir / "node_modules" / "tsx" / "dist" / "cli.mjs";
    fs::path script = layout.gateway_dir / "src" / "gateway" / "start.ts";
    stderr_line("[Gateway] node=" + quoted_path(node) + ", tsx=" + quoted_path(tsx) + ", script=" +
                quoted_path(script));
    stderr_line("[Gateway] resource_dir=" + quoted_path(layout.resource_dir));

    std::error_code error;
    // The path must be absolute because the child changes to working_dir before its exec; a
    // relative one would then be looked up from the wrong folder.
    bool shipped_node = node.is_absolute() && fs::exists(node, error);
    LaunchCommand command;
    command.working_dir = layout.app_data_dir;
    if (shipped_node) {
        command.program = node;
        // The first option makes the garbage collector callable from scripts, the second limits
        // V8's old generation to 192 MiB. Node options must come before the script, or they would
        // be passed to it as arguments.
        command.arguments = {"--expose-gc", "--max-old-space-size=192", path_text(tsx), path_text(script)};
    } else {
        // Here the script file itself is executed, so it depends on its execute permission and its
        // interpreter line; the latter may search the PATH set below.
        command.program = tsx;
        command.arguments = {path_text(script)};
    }
    for (auto& [name, value] : gateway_environment(layout, shipped_node ? &node : nullptr))
        command.environment.push_back(name + "=" + value);
    return command;
}

}  // namespace kestrine::gateway
