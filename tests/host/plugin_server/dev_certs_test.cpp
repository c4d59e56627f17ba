#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>

#include "plugin_server/dev_certs.hpp"
#include "plugin_server/pem_files.hpp"
#include "server_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr auto day = std::chrono::hours(24);

class DevCertsTest : public ::testing::Test {
protected:
    fs::path certs() const { return home.path() / ".office-addin-dev-certs"; }
    std::optional<fs::path> ensure() { return setup::ensure_dev_certs_in(certs(), log.sink()); }
    plugin_server::X509Ptr certificate(const char* name) {
        auto read = plugin_server::read_certificates(certs() / name);
        EXPECT_TRUE(read && !read.value().empty()) << name;
        return read && !read.value().empty() ? std::move(read.value().front()) : nullptr;
    }

    TempDir home;
    LogRecorder log;
};

TEST_F(DevCertsTest, GeneratesACaAndALocalhostCertificate) {
    auto ca = ensure();
    ASSERT_EQ(ca, certs() / "kestrine-ca.crt");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[PluginServer] Dev certificate generated in \"" +
                                                    certs().string() + "\" (localhost.crt: No such file or directory (os error 2))"});
    struct stat key_stat{};
    ASSERT_EQ(stat((certs() / "localhost.key").c_str(), &key_stat), 0);
    EXPECT_EQ(key_stat.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(certs() / "ca.crt"), read_file(certs() / "kestrine-ca.crt"));

    auto leaf = certificate("localhost.crt");
    auto authority = certificate("kestrine-ca.crt");
    ASSERT_TRUE(leaf && authority);
    EXPECT_EQ(X509_check_host(leaf.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(leaf.get(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ca(leaf.get()), 0);
    EXPECT_EQ(X509_check_ca(authority.get()), 1);
    EXPECT_EQ(X509_verify(leaf.get(), X509_get0_pubkey(authority.get())), 1);
    EXPECT_EQ(X509_check_purpose(leaf.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
}

TEST_F(DevCertsTest, KeepsAUsableSet) {
    ASSERT_TRUE(ensure());
    const std::string before = read_file(certs() / "localhost.crt");
    EXPECT_EQ(ensure(), certs() / "kestrine-ca.crt");
    EXPECT_EQ(read_file(certs() / "localhost.crt"), before);
    EXPECT_EQ(log.lines().back(), "[PluginServer] Dev certificate valid in \"" + certs().string() + "\"");
}

TEST_F(DevCertsTest, RenewsASetThatCannotBeUsed) {
    TempDir other;
    ASSERT_TRUE(plugin_server::generate_dev_certs(other.path(), Clock::now()));
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"key missing", [&] { fs::remove(certs() / "localhost.key"); }, "localhost.key: No such file or directory (os error 2)"},
        {"certificate unreadable", [&] { write_file(certs() / "localhost.crt", "garbage"); },
         "localhost.crt holds no certificate"},
        {"expired", [&] { ASSERT_TRUE(plugin_server::generate_dev_certs(certs(), Clock::now() - 900 * day)); },
         "localhost.crt is outside its validity"},
        {"not yet valid", [&] { ASSERT_TRUE(plugin_server::generate_dev_certs(certs(), Clock::now() + 2 * day)); },
         "localhost.crt is outside its validity"},
        {"key of another set",
         [&] { fs::copy_file(other.path() / "localhost.key", certs() / "localhost.key", fs::copy_options::overwrite_existing); },
         "localhost.key does not belong to localhost.crt"},
        {"CA of another set",
         [&] {
             for (const char* ca : {"kestrine-ca.crt", "ca.crt"})
                 fs::copy_file(other.path() / ca, certs() / ca, fs::copy_options::overwrite_existing);
         },
         "no valid local CA certificate issued localhost.crt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ensure());
        c.spoil();
        const std::string spoiled = read_file(certs() / "localhost.crt");
        EXPECT_EQ(ensure(), certs() / "kestrine-ca.crt");
        EXPECT_EQ(log.lines().back(),
                  "[PluginServer] Dev certificate generated in \"" + certs().string() + "\" (" + c.reason + ")");
        EXPECT_NE(read_file(certs() / "localhost.crt"), spoiled);
        EXPECT_TRUE(plugin_server::check_dev_certs(certs(), Clock::now()));
    }
}

TEST_F(DevCertsTest, ASetIssuedByTheSharedCaFileIsKept) {
    ASSERT_TRUE(plugin_server::generate_dev_certs(certs(), Clock::now()));
    fs::remove(certs() / "kestrine-ca.crt");
    EXPECT_EQ(ensure(), certs() / "ca.crt");
    EXPECT_FALSE(fs::exists(certs() / "kestrine-ca.crt"));
}

TEST_F(DevCertsTest, FolderThatCannotBeMadeIsReported) {
    write_file(home.path() / "blocked", "a file");
    auto ca = setup::ensure_dev_certs_in(home.path() / "blocked" / "certs", log.sink());
    EXPECT_FALSE(ca);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("[PluginServer] Dev certificate generation failed (")) << log.lines()[0];
}

// USERPROFILE and HOME for one case, put back afterwards.
class Environment {
public:
    Environment(const std::optional<fs::path>& profile, const std::optional<fs::path>& home) {
        for (const char* name : {"USERPROFILE", "HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        set("USERPROFILE", profile);
        set("HOME", home);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) set(name, value);
    }

private:
    static void set(const char* name, const std::optional<fs::path>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(FindDevCerts, PresentOnlyWhenBothFilesExistInTheHomeFolder) {
    TempDir with_set, without_set, cert_only;
    ASSERT_TRUE(plugin_server::generate_dev_certs(with_set.path() / ".office-addin-dev-certs", Clock::now()));
    write_file(cert_only.path() / ".office-addin-dev-certs" / "localhost.crt", "x");
    struct Case {
        const char* name;
        std::optional<fs::path> profile, home, found_in;
    };
    const Case cases[] = {
        {"HOME", std::nullopt, with_set.path(), with_set.path()},
        {"USERPROFILE first", with_set.path(), without_set.path(), with_set.path()},
        {"USERPROFILE without files", without_set.path(), with_set.path(), std::nullopt},
        {"certificate without key", std::nullopt, cert_only.path(), std::nullopt},
        {"neither variable", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment(c.profile, c.home);
        auto found = plugin_server::find_dev_certs();
        ASSERT_EQ(found.has_value(), c.found_in.has_value());
        if (!found) continue;
        EXPECT_EQ(found->certificate, *c.found_in / ".office-addin-dev-certs" / "localhost.crt");
        EXPECT_EQ(found->key, *c.found_in / ".office-addin-dev-certs" / "localhost.key");
    }
}

}  // namespace
