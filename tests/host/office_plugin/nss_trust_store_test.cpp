/*
 * Checks a trust store that puts a CA into a user's NSS database, and reads the result back by
 * running certutil as a child process. Each test gives the store a temporary home folder, so the
 * database of whoever runs the tests is left alone. Two tests are skipped where certutil is
 * missing; the third hides it through PATH and so does not need it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/trust_store/nss_trust_store.hpp"
#include "platform/process/child_process.hpp"
#include "plugin_server/dev_certs.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;
using kestrine::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Standard output of certutil with `arguments`, or nothing when it fails.
std::optional<std::string> certutil(std::vector<std::string> arguments) {
    process::ChildSpec spec;
    spec.program = "certutil";
    spec.args = std::move(arguments);
    spec.environment = process::current_environment();
    auto run = process::run_child(spec);
    // Failing means either that the program could not be run or that it ended without success.
    if (run.failure || !run.output.status.success()) return std::nullopt;
    return run.output.out;
}

bool certutil_present() {
    process::ChildSpec spec;
    spec.program = "certutil";
    spec.args = {"-H"};
    spec.environment = process::current_environment();
    // Only the start counts: the exit status is ignored, as printing help need not end in success.
    return !process::run_child(spec).failure;
}

// How many certificates of the database carry the store's nickname.
int certificates_named(const NssTrustStore& store) {
    // The `sql:` prefix selects the SQLite form of the database, the one kept in cert9.db.
    auto listed = certutil({"-L", "-d", "sql:" + store.database_dir().string()});
    // -1 cannot pass for a count, so a failed listing also fails the comparison with 1.
    if (!listed) return -1;
    int count = 0;
    const std::string& text = *listed;
    for (std::size_t at = text.find(NssTrustStore::nickname); at != std::string::npos;
         at = text.find(NssTrustStore::nickname, at + 1))
        ++count;
    return count;
}

TEST(NssTrustStore, TrustsTheCurrentCaOnlyInTheUsersDatabase) {
    if (!certutil_present()) GTEST_SKIP() << "certutil (Debian libnss3-tools) is not installed";
    TempDir home, first, second;
    ASSERT_TRUE(plugin_server::generate_dev_certs(first.path(), std::chrono::system_clock::now()));
    ASSERT_TRUE(plugin_server::generate_dev_certs(second.path(), std::chrono::system_clock::now()));
    NssTrustStore store(home.path());
    EXPECT_EQ(store.database_dir(), home.path() / ".pki" / "nssdb");

    auto trusted = store.trust_ca(first.path() / "kestrine-ca.crt");
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_TRUE(fs::exists(store.database_dir() / "cert9.db"));
    EXPECT_EQ(certificates_named(store), 1);
    // With `-n` and `-a` certutil prints the certificate of that nickname as PEM, which shows that
    // the certificate itself is stored and not just a name.
    auto shown = certutil({"-L", "-d", "sql:" + store.database_dir().string(), "-n", NssTrustStore::nickname, "-a"});
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find("-----BEGIN CERTIFICATE-----"), std::string::npos);

    // A renewed CA replaces the earlier one.
    ASSERT_TRUE(store.trust_ca(second.path() / "kestrine-ca.crt"));
    EXPECT_EQ(certificates_named(store), 1);
    auto listed = certutil({"-L", "-d", "sql:" + store.database_dir().string()});
    ASSERT_TRUE(listed);
    // The three trust fields are for TLS, e-mail and object signing; `C,,` trusts the CA to issue
    // TLS server certificates and nothing else.
    EXPECT_NE(listed->find("C,,"), std::string::npos) << *listed;
}

TEST(NssTrustStore, ACaFileThatDoesNotParseIsRefusedWithCertutilsWords) {
    if (!certutil_present()) GTEST_SKIP() << "certutil (Debian libnss3-tools) is not installed";
    TempDir home;
    // The stream is a temporary, so the file is written and closed before `trust_ca` gets its
    // path.
    std::ofstream(home.path() / "bogus.crt") << "not a certificate";
    auto trusted = NssTrustStore(home.path()).trust_ca(home.path() / "bogus.crt");
    ASSERT_FALSE(trusted);
    EXPECT_TRUE(trusted.error().starts_with("certutil -A failed: ")) << trusted.error();
}

TEST(NssTrustStore, WithoutCertutilTheErrorNamesThePackage) {
    TempDir home, empty_path;
    const char* saved = std::getenv("PATH");
    // Copied at once, since the pointer from `getenv` may no longer be valid after `setenv`.
    const std::string original = saved ? saved : "";
    setenv("PATH", empty_path.path().c_str(), 1);
    auto trusted = NssTrustStore(home.path()).trust_ca(home.path() / "ca.crt");
    // Put back before the assertions: a failing ASSERT leaves the test, and later tests would run
    // with the empty PATH.
    setenv("PATH", original.c_str(), 1);
    ASSERT_FALSE(trusted);
    EXPECT_EQ(trusted.error(), "certutil not found (install the Debian package libnss3-tools)");
}

}  // namespace
