#include "commands/office_plugin/office_apps.hpp"

#include "platform/trust_store/tool_process.hpp"

namespace kestrine {

std::filesystem::path sideload_manifest(const std::filesystem::path& home, const OfficeAddin& addin) {
    return home / "Library" / "Containers" / addin.container / "Data" / "Documents" / "wef" /
           ("kestrine-" + std::string(addin.folder) + ".xml");
}

void PkillOfficeApps::quit(const std::string& process_name) {
    // pkill answers 1 when nothing was running: that is no failure here.
    (void)run_tool({"pkill", "-x", process_name});
}

}  // namespace kestrine
