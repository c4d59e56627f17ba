#include "platform/trust_store/nss_trust_store.hpp"

#include <system_error>

#include "platform/trust_store/tool_process.hpp"

namespace kestrine {

namespace {

namespace fs = std::filesystem;

// certutil's last words, on one line.
std::string last_line(std::string output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    auto end = output.rfind('\n');
    return end == std::string::npos ? output : output.substr(end + 1);
}

Result<void> run_certutil(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "certutil");
    auto run = run_tool(arguments);
    if (!run) return fail(run.error() + " (install the Debian package libnss3-tools)");
    if (run.value().exit_code != 0)
        return fail("certutil " + arguments[1] + " failed: " + last_line(run.value().output));
    return {};
}

Result<void> create_database(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return fail("cannot create " + dir.string() + ": " + error.message());
    fs::permissions(dir, fs::perms::owner_all, error);
    return run_certutil({"-N", "-d", "sql:" + dir.string(), "--empty-password"});
}

}  // namespace

Result<void> NssTrustStore::trust_ca(const fs::path& ca_certificate) {
    const fs::path dir = database_dir();
    std::error_code error;
    if (!fs::exists(dir / "cert9.db", error)) KESTRINE_TRY(create_database(dir));
    const std::string database = "sql:" + dir.string();
    // A CA from an earlier certificate set goes first, so only the current one stays trusted.
    for (int removed = 0; removed < 8; ++removed)
        if (!run_certutil({"-D", "-d", database, "-n", nickname})) break;
    return run_certutil({"-A", "-d", database, "-n", nickname, "-t", "C,,", "-i", ca_certificate.string()});
}

}  // namespace kestrine
