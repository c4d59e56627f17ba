#include <gtest/gtest.h>

#include "platform/json.hpp"
#include "platform/text.hpp"
#include "plugin_server/addin_sync.hpp"
#include "server_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
namespace fs = std::filesystem;

namespace {

const fs::path shipped_resources = fs::path(KESTRINE_SOURCE_DIR) / "resources" / "plugins";

class AddinSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* addin : {"word", "excel", "powerpoint", "chrome"})
            write_file(shipped.path() / addin / "assets" / "icon.png", std::string("new ") + addin);
        write_file(shipped.path() / "word" / "manifest.xml", "<OfficeApp/>");
        write_file(shipped.path() / "chrome" / "manifest.json", "{}");
    }
    fs::path root() const { return data.path() / "plugins"; }

    TempDir shipped, data;
    LogRecorder log;
};

TEST_F(AddinSyncTest, CopiesEveryAddinOverWhatIsThere) {
    write_file(root() / "word" / "assets" / "icon.png", "old");
    write_file(root() / "word" / "user-note.txt", "kept");
    setup::sync_office_plugins_from(shipped.path(), root(), log.sink());
    std::vector<std::string> expected;
    for (const char* addin : {"word", "excel", "powerpoint", "chrome"}) {
        expected.push_back(std::string("[PluginServer] Add-in ") + addin + " copied to " +
                           quoted_form((root() / addin).string()));
        EXPECT_EQ(read_file(root() / addin / "assets" / "icon.png"), std::string("new ") + addin);
    }
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(read_file(root() / "word" / "manifest.xml"), "<OfficeApp/>");
    EXPECT_EQ(read_file(root() / "word" / "user-note.txt"), "kept");
}

TEST_F(AddinSyncTest, DisableMarkersKeepTheirAddinAsItIs) {
    write_file(root() / "excel" / "manifest.xml.disabled", "");
    write_file(root() / "chrome" / ".disabled", "disabled");
    write_file(root() / "word" / ".disabled", "not the Office marker");
    setup::sync_office_plugins_from(shipped.path(), root(), log.sink());
    EXPECT_FALSE(fs::exists(root() / "excel" / "assets"));
    EXPECT_FALSE(fs::exists(root() / "chrome" / "manifest.json"));
    EXPECT_TRUE(fs::exists(root() / "word" / "manifest.xml"));
    EXPECT_TRUE(fs::exists(root() / "powerpoint" / "assets" / "icon.png"));
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(AddinSyncTest, MissingShippedFolderIsReportedAndTheOthersGoOn) {
    fs::remove_all(shipped.path() / "powerpoint");
    setup::sync_office_plugins_from(shipped.path(), root(), log.sink());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "[PluginServer] Add-in powerpoint not copied: shipped add-in folder missing: " +
                            quoted_form((shipped.path() / "powerpoint").string()));
    EXPECT_TRUE(fs::exists(root() / "chrome" / "manifest.json"));
}

// Every https://localhost:18803/... address of an Office manifest.
std::vector<std::string> served_addresses(const std::string& manifest) {
    std::vector<std::string> found;
    const std::string base = "https://localhost:18803/";
    for (std::size_t at = manifest.find(base); at != std::string::npos; at = manifest.find(base, at + 1))
        found.push_back(manifest.substr(at + base.size(), manifest.find('"', at) - at - base.size()));
    return found;
}

TEST(ShippedAddins, OfficeManifestsPointAtFilesTheServerServes) {
    const std::pair<const char*, const char*> hosts[] = {
        {"word", "Document"}, {"excel", "Workbook"}, {"powerpoint", "Presentation"}};
    for (const auto& [folder, host] : hosts) {
        SCOPED_TRACE(folder);
        const std::string manifest = read_file(shipped_resources / folder / "manifest.xml");
        EXPECT_NE(manifest.find("xsi:type=\"TaskPaneApp\""), std::string::npos);
        EXPECT_NE(manifest.find(std::string("<Host Name=\"") + host + "\"/>"), std::string::npos);
        EXPECT_NE(manifest.find(std::string("<SourceLocation DefaultValue=\"https://localhost:18803/") + folder +
                                "/taskpane.html\"/>"),
                  std::string::npos);
        for (const auto& address : served_addresses(manifest)) {
            SCOPED_TRACE(address);
            EXPECT_TRUE(address.starts_with(std::string(folder) + "/"));
            EXPECT_TRUE(fs::is_regular_file(shipped_resources / address));
        }
        const std::string pane = read_file(shipped_resources / folder / "taskpane.html");
        EXPECT_NE(pane.find("office.js"), std::string::npos);
        EXPECT_NE(pane.find("taskpane.js"), std::string::npos);
        EXPECT_NE(read_file(shipped_resources / folder / "taskpane.js").find("/ws`"), std::string::npos);
    }
}

TEST(ShippedAddins, ChromeManifestIsAVersionThreeExtension) {
    const Json manifest = Json::parse(read_file(shipped_resources / "chrome" / "manifest.json"), nullptr, false);
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest["manifest_version"], 3);
    for (const char* key : {"name", "version", "description"}) EXPECT_TRUE(manifest[key].is_string()) << key;
    std::vector<std::string> files{manifest["background"]["service_worker"].get<std::string>()};
    for (const auto& [size, icon] : manifest["icons"].items()) files.push_back(icon.get<std::string>());
    for (const auto& [size, icon] : manifest["action"]["default_icon"].items()) files.push_back(icon.get<std::string>());
    for (const auto& file : files) EXPECT_TRUE(fs::is_regular_file(shipped_resources / "chrome" / file)) << file;
}

}  // namespace
