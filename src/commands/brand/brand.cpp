/*
 * Finds the brand record the pages receive and stores the chosen interface language. Loading tries
 * the override named by the environment, then the brand in the resource folder, then the built-in
 * record, so a missing or broken file falls through to the next source. Each request reads the
 * environment and the files afresh. Saving the language writes a temporary file named after the
 * process, renames it over the target, and then removes temporary files left by other writers.
 */
#include "commands/brand/brand.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/command_args.hpp"
#include "core/dispatcher.hpp"
#include "platform/facilities/file_io.hpp"
#include "platform/process/child_process.hpp"
#include "platform/text.hpp"
#include "platform/unique_fd.hpp"

namespace kestrine {

namespace {

// A variable that is unset or not valid UTF-8 counts as absent; one set to an empty text does not.
std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Each failure carries the error of the call that failed.
Result<std::string> read_text(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO with no writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) return fail(process::system_error_text(errno));
    std::string text;
    if (auto error = read_to_end(file.get(), text)) return fail(process::system_error_text(*error));
    if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    return text;
}

void log_line(const std::string& line) { std::fprintf(stderr, "[Kestrine] %s\n", line.c_str()); }

// The debug override named by the environment, if any.
std::optional<std::filesystem::path> override_path(const BrandSources& sources) {
    // A direct file path wins over the name and folder pair, and a name or folder alone is
    // ignored. With the name acme and the folder /b the result is /b/acme/brand.json.
    if (sources.brand_file) return std::filesystem::path(*sources.brand_file);
    if (sources.brand_name && sources.brands_dir)
        return std::filesystem::path(*sources.brands_dir) / *sources.brand_name / "brand.json";
    return std::nullopt;
}

using SortedJson = nlohmann::json;

// Brand records reach the page with their keys in sorted order, a repeated key keeping its last value.
Result<Json> sorted_brand(const std::string& text) {
    auto parsed = KESTRINE_TRY(parse_json(text));
    return Json(SortedJson(std::move(parsed)));
}

// A brand file read and parsed, each outcome logged under `prefix`; an unreadable
// file is only reported when `report_unreadable` (a missing shipped brand is the usual case).
std::optional<Json> try_brand_file(const std::filesystem::path& path, const std::string& prefix,
                                   bool report_unreadable) {
    auto text = read_text(path);
    if (!text) {
        if (report_unreadable)
            log_line(prefix + "无法读取品牌配置(" + quoted_form(path.string()) + "): " + text.error());
        return std::nullopt;
    }
    auto brand = sorted_brand(text.value());
    if (!brand) {
        log_line(prefix + "品牌配置解析失败(" + quoted_form(path.string()) + "): " + brand.error());
        return std::nullopt;
    }
    log_line(prefix + "已加载品牌配置: " + quoted_form(path.string()));
    return std::move(brand).value();
}

Result<Json> get_brand_config(Application& app, const CommandCall&) {
    return load_brand(BrandSources::from_environment(app));
}

Result<Json> set_locale_pref(Application& app, const CommandCall& call) {
    auto locale = KESTRINE_TRY(arg_text(call, "locale"));
    KESTRINE_TRY(write_locale_pref(app.paths().app_data_dir, locale));
    return Json(nullptr);
}

}  // namespace

BrandSources BrandSources::from_environment(const Application& app) {
    return {unicode_env("KESTRINE_BRAND_FILE"), unicode_env("KESTRINE_BRAND"), unicode_env("KESTRINE_BRANDS_DIR"),
            app.paths().resource_dir.empty() ? std::nullopt
                                             : std::optional<std::filesystem::path>(app.paths().resource_dir)};
}

Json default_brand() {
    return Json(SortedJson{
        {"brandId", "kestrine"},
        {"app", {{"productName", "Kestrine"}, {"windowTitle", "Kestrine"}}},
        {"theme", {{"primaryColor", "#737373"}, {"mode", "light"}}},
        {"language", {{"enabled", {"zh", "en"}}, {"default", "zh"}, {"lockLanguage", false}}},
        {"workMode", {{"enabled", {"standalone", "router", "managed"}}, {"default", "standalone"}, {"lockMode", false}}},
        {"audio", {{"playbackEnabled", true}}},
        {"features",
         {{"scheduler", true}, {"wechatIntegration", true}, {"showcaseGallery", true}, {"codingAgents", false}}},
        {"links", SortedJson::object()},
        {"strings", SortedJson::object()},
    });
}

Json load_brand(const BrandSources& sources) {
    // A failed override is logged and then gives way to the shipped brand, so it cannot leave the
    // page without a record.
    if (auto path = override_path(sources))
        if (auto brand = try_brand_file(*path, "(调试覆盖) ", true)) return *brand;
    if (sources.resource_dir)
        if (auto brand = try_brand_file(*sources.resource_dir / ".brands" / "brand.json", "", false)) return *brand;
    log_line("未发现品牌配置，使用核心默认品牌");
    return default_brand();
}

namespace {

constexpr std::string_view locale_temporary_prefix = ".ui-locale.";

// A write takes far less: an older temporary file is no write under way, even when another
// process has since been given the pid its name carries.
constexpr auto abandoned_after = std::chrono::seconds(10);

bool is_abandoned(const std::filesystem::path& file, pid_t writer) {
    // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH proves the
    // writer gone; EPERM means it runs under another user, so the file's age decides.
    if (::kill(writer, 0) != 0 && errno == ESRCH) return true;
    std::error_code error;
    auto written = std::filesystem::last_write_time(file, error);
    // An unreadable time counts as not abandoned, so the file is kept.
    return !error && std::filesystem::file_time_type::clock::now() - written > abandoned_after;
}

// Temporary files of writers that were killed before their rename.
void remove_abandoned_locale_files(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that cannot be listed ends the loop quietly, since the preference is already saved
    // by then.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(locale_temporary_prefix)) continue;
        std::string digits = name.substr(locale_temporary_prefix.size());
        // Only names ending in a plain number are touched. Nine digits at most keep the value
        // under 1,000,000,000, which fits a 32-bit pid_t and cannot make stol throw:
        // .ui-locale.4321 gives 4321, while .ui-locale.4321x is skipped.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (is_abandoned(it->path(), static_cast<pid_t>(std::stol(digits)))) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace

Result<void> write_locale_pref(const std::optional<std::filesystem::path>& app_data_dir, const std::string& locale) {
    // Checked before anything touches the disk, so a refused value leaves the old preference in
    // place.
    if (locale != "zh" && locale != "en") return fail("unsupported locale: " + locale);
    if (!app_data_dir) return fail("unknown path: the app data directory cannot be resolved");
    std::error_code error;
    std::filesystem::create_directories(*app_data_dir, error);
    if (error) return fail(error.message());
    // Written beside the target and renamed, so a reader never sees a half-written file.
    auto target = *app_data_dir / "ui-locale";
    // The pid keeps two processes from writing the same temporary file, and tells a later cleanup
    // whose file it was.
    auto temporary = *app_data_dir / (std::string(locale_temporary_prefix) + std::to_string(getpid()));
    {
        // The block closes the stream before the rename below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << locale;
        // Small output stays in the stream's buffer, so without this flush a full disk would go
        // unnoticed until the destructor, which reports nothing.
        if (!out.flush()) {
            std::filesystem::remove(temporary, error);
            return fail(std::strerror(errno));
        }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // Taken first, because the removal below reuses and overwrites error.
        std::string message = error.message();
        std::filesystem::remove(temporary, error);
        return fail(message);
    }
    // Runs after the rename, when this process's own temporary file no longer exists.
    remove_abandoned_locale_files(*app_data_dir);
    return {};
}

std::vector<CommandSpec> brand_commands() {
    return {
        {"get_brand_config", CommandThread::Ui, get_brand_config},
        {"set_locale_pref", CommandThread::Ui, set_locale_pref},
    };
}

}  // namespace kestrine
