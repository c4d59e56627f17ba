#include <gtest/gtest.h>

#include <fstream>

#include "app/config_file.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;

namespace {

// The token is optional so that a case can tell an absent token from an empty one.
struct ConfigCase {
    const char* name;
    const char* yaml;
    const char* host;
    std::uint16_t port;
    std::optional<std::string> token;
};

TEST(ConfigFile, CaseTable) {
    const std::optional<std::string> none;
    const ConfigCase cases[] = {
        {"empty file", "", "127.0.0.1", 18801, none},
        {"only comments", "# nothing here\n", "127.0.0.1", 18801, none},
        {"remote without value", "remote:\n", "127.0.0.1", 18801, none},
        {"remote null", "remote: ~\n", "127.0.0.1", 18801, none},
        {"empty host kept", "remote:\n  host: \"\"\n", "", 18801, none},
        {"only port", "remote:\n  port: 18900\n", "127.0.0.1", 18900, none},
        {"quoted port ignores the file", "remote:\n  host: h\n  port: \"18900\"\n  token: t\n", "127.0.0.1", 18801,
         none},
        {"port out of range", "remote:\n  host: h\n  port: 70000\n", "127.0.0.1", 18801, none},
        {"negative port", "remote:\n  port: -1\n", "127.0.0.1", 18801, none},
        {"fractional port", "remote:\n  port: 1.5\n", "127.0.0.1", 18801, none},
        {"numeric token is text", "remote:\n  token: 12345\n", "127.0.0.1", 18801, "12345"},
        {"empty token counts", "remote:\n  token: ''\n", "127.0.0.1", 18801, ""},
        {"all three", "remote:\n  host: gw.local\n  port: 9000\n  token: secret\n", "gw.local", 9000, "secret"},
        {"extra keys ignored", "other: 1\nremote:\n  host: a\n  extra: [1]\n", "a", 18801, none},
        {"duplicate key inside remote", "remote:\n  port: 1\n  port: 2\n", "127.0.0.1", 18801, none},
        {"duplicate key beside remote", "remote:\n  port: 9000\nother:\n  a: 1\n  a: 2\n", "127.0.0.1", 18801, none},
        {"duplicate key deep in a list", "remote:\n  port: 9000\nlist:\n  - {a: 1, a: 2}\n", "127.0.0.1", 18801,
         none},
        {"port tagged as text", "remote:\n  host: h\n  port: !!str 19998\n", "127.0.0.1", 18801, none},
        {"port tagged as an integer", "remote:\n  port: !!int 19998\n", "127.0.0.1", 19998, none},
        {"two documents", "remote:\n  port: 9000\n---\nremote:\n  port: 9001\n", "127.0.0.1", 18801, none},
        {"remote not a mapping", "remote: [1, 2]\n", "127.0.0.1", 18801, none},
        {"malformed yaml", "remote: {host: [\n", "127.0.0.1", 18801, none},
        {"host not a scalar", "remote:\n  host: {a: 1}\n  port: 9000\n", "127.0.0.1", 18801, none},
        {"null fields keep defaults", "remote:\n  host: ~\n  port: ~\n  token: ~\n", "127.0.0.1", 18801, none},
    };
    // Host, port and token are all compared in each case, which shows that a rejected section
    // leaves no field half applied.
    for (const auto& c : cases) {
        AppConfig config = parse_config_text(c.yaml);
        EXPECT_EQ(config.host, c.host) << c.name;
        EXPECT_EQ(config.port, c.port) << c.name;
        EXPECT_EQ(config.token, c.token) << c.name;
    }
}

TEST(ConfigFile, UpdaterPublicKeyIsReadBesideTheRemote) {
    // The key does not depend on the remote section: a malformed remote still leaves abc. A
    // duplicate key elsewhere loses it, as that rejects the document. An empty key counts as
    // absent, unlike an empty token.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"updater:\n  public_key: abc\n", "abc"},
        {"remote:\n  port: 9000\nupdater:\n  public_key: abc\n", "abc"},
        {"remote: [1]\nupdater:\n  public_key: abc\n", "abc"},
        {"updater:\n  public_key: abc\nother: {a: 1, a: 2}\n", std::nullopt},
        {"updater:\n  public_key: \"\"\n", std::nullopt},
        {"updater:\n  public_key: [a]\n", std::nullopt},
        {"updater: abc\n", std::nullopt},
        {"remote:\n  port: 9000\n", std::nullopt},
    };
    // The YAML text serves as the label, as these cases have no names.
    for (const auto& [yaml, key] : cases) EXPECT_EQ(parse_config_text(yaml).updater_public_key, key) << yaml;
    EXPECT_EQ(parse_config_text("remote:\n  port: 9000\nupdater:\n  public_key: abc\n").port, 9000);
}

TEST(ConfigFile, MissingFileGivesDefaultsAndUnreadableOnesFail) {
    test_support::TempDir dir;
    // Never created, so this is the case of a user without a config file.
    auto missing = load_config_file(dir.path() / "kestrine.yaml");
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing.value().port, 18801);

    // A path that exists but cannot be read must fail, or the defaults would silently stand in for
    // the user's settings.
    std::filesystem::create_directory(dir.path() / "folder.yaml");
    auto folder = load_config_file(dir.path() / "folder.yaml");
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find("Is a directory"), std::string::npos);

    // The bytes 0xff and 0xfe never occur in UTF-8. Such a file fails to load, whereas malformed
    // YAML in valid text only gives the defaults.
    std::ofstream(dir.path() / "bad.yaml") << "remote:\n  host: \xff\xfe\n";
    auto invalid = load_config_file(dir.path() / "bad.yaml");
    ASSERT_FALSE(invalid.ok());
    EXPECT_NE(invalid.error().find("valid UTF-8"), std::string::npos);

    std::ofstream(dir.path() / "good.yaml") << "remote:\n  port: 18900\n";
    // Shows that the failures above come from the files and not from the loading itself.
    EXPECT_EQ(load_config_file(dir.path() / "good.yaml").value().port, 18900);
}

}  // namespace
