#pragma once
// The Office applications that load the add-ins, and ending one of them.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrine {

struct OfficeAddin {
    std::string_view folder;        // the add-in's folder in the plug-in root
    std::string_view app_name;      // as the user reads it
    std::string_view container;     // the application's sandbox container
    std::string_view process_name;  // the running application
};

inline constexpr OfficeAddin word_addin{"word", "Word", "com.microsoft.Word", "Microsoft Word"};
inline constexpr OfficeAddin excel_addin{"excel", "Excel", "com.microsoft.Excel", "Microsoft Excel"};
inline constexpr OfficeAddin powerpoint_addin{"powerpoint", "PowerPoint", "com.microsoft.Powerpoint",
                                              "Microsoft PowerPoint"};

// The application's sideload file, "kestrine-" + folder + ".xml" in its "wef"
// folder, where Office for Mac looks for add-ins to load.
std::filesystem::path sideload_manifest(const std::filesystem::path& home, const OfficeAddin& addin);

class OfficeAppControl {
public:
    virtual ~OfficeAppControl() = default;
    // Ends the running application of that process name, if any, so that it drops the add-in.
    virtual void quit(const std::string& process_name) = 0;
};

// Ends the application with pkill, waiting for pkill to finish.
class PkillOfficeApps : public OfficeAppControl {
public:
    void quit(const std::string& process_name) override;
};

}  // namespace kestrine
