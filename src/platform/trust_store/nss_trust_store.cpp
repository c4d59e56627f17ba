/*
 * Makes a CA trusted in the user's NSS database by running certutil as a child process. trust_ca
 * creates the database if it is missing, deletes entries under the fixed nickname, then adds the
 * new certificate. Each run goes through run_certutil, which turns a failed start, a timeout or an
 * unsuccessful exit into an error text.
 */
#include "platform/trust_store/nss_trust_store.hpp"

#include <cerrno>
#include <system_error>

#include "platform/process/child_process.hpp"

namespace kestrine {

namespace {

namespace fs = std::filesystem;

// Applies to each certutil run, not to trust_ca as a whole.
constexpr auto certutil_time_limit = std::chrono::seconds(30);

// certutil's last words, on one line.
std::string last_line(std::string output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // Trailing line ends are already gone, so "a\nb\n" gives "b"; without an inner line break the
    // whole text is returned.
    auto end = output.rfind('\n');
    return end == std::string::npos ? output : output.substr(end + 1);
}

Result<void> run_certutil(std::vector<std::string> arguments) {
    process::ChildSpec spec;
    spec.program = "certutil";
    spec.args = std::move(arguments);
    spec.environment = process::current_environment();
    spec.deadline = process::Clock::now() + certutil_time_limit;
    spec.keep_limit = 64 * 1024;
    process::ChildRun run = process::run_child(spec);
    if (run.failure && run.failure->kind == process::ChildFailure::Kind::start && run.failure->error_number == ENOENT)
        return fail("certutil not found (install the Debian package libnss3-tools)");
    if (run.failure && run.failure->kind == process::ChildFailure::Kind::timed_out)
        return fail("certutil " + spec.args[0] + " did not finish");
    if (run.failure) return fail("certutil: " + process::system_error_text(run.failure->error_number));
    // The exit status is looked at only after the failure cases have returned. `out` is joined
    // after `err`, so its last line is reported when it has text.
    if (!run.output.status.success())
        return fail("certutil " + spec.args[0] + " failed: " + last_line(run.output.err + run.output.out));
    return {};
}

Result<void> create_database(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return fail("cannot create " + dir.string() + ": " + process::system_error_text(error.value()));
    // Replaces the mode that the umask left, giving 0700.
    fs::permissions(dir, fs::perms::owner_all, error);
    // Without the empty-password option certutil would ask for a password.
    return run_certutil({"-N", "-d", "sql:" + dir.string(), "--empty-password"});
}

}  // namespace

Result<void> NssTrustStore::trust_ca(const fs::path& ca_certificate) {
    const fs::path dir = database_dir();
    std::error_code error;
    // cert9.db is the certificate file of the "sql:" format, so its presence shows that the
    // database has been created.
    if (!fs::exists(dir / "cert9.db", error)) KESTRINE_TRY(create_database(dir));
    const std::string database = "sql:" + dir.string();
    // A CA from an earlier certificate set goes first, so only the current one stays trusted.
    for (int removed = 0; removed < 8; ++removed)
        if (!run_certutil({"-D", "-d", database, "-n", nickname})) break;
    // The three trust fields cover TLS, e-mail and code signing. Only the first is set, to trust
    // the CA for server certificates.
    return run_certutil({"-A", "-d", database, "-n", nickname, "-t", "C,,", "-i", ca_certificate.string()});
}

}  // namespace kestrine
