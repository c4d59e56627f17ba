/*
 * Builds the path of an add-in's sideload manifest and ends an Office application by running
 * pkill.
 */
#include "commands/office_plugin/office_apps.hpp"

#include "platform/process/child_process.hpp"

namespace kestrine {

std::filesystem::path sideload_manifest(const std::filesystem::path& home, const OfficeAddin& addin) {
    // For Word this gives
    // Library/Containers/com.microsoft.Word/Data/Documents/wef/kestrine-word.xml under home.
    return home / "Library" / "Containers" / addin.container / "Data" / "Documents" / "wef" /
           ("kestrine-" + std::string(addin.folder) + ".xml");
}

void PkillOfficeApps::quit(const std::string& process_name) {
    process::ChildSpec spec;
    spec.program = "pkill";
    // With -x the whole name must match, so a process whose name merely contains it is left
    // running.
    spec.args = {"-x", process_name};
    spec.environment = process::current_environment();
    spec.deadline = process::Clock::now() + std::chrono::seconds(10);
    spec.keep_limit = 4096;
    // pkill answers 1 when nothing was running: that is no failure here.
    (void)process::run_child(spec);
}

}  // namespace kestrine
