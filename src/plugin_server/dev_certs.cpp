/*
 * Keeps a usable localhost certificate set in one folder, and replaces the whole set when the one
 * on disk fails its check. ensure_dev_certs_in runs check_dev_certs first and calls
 * generate_dev_certs only on failure, with the check's error kept as the reason for the log line.
 * Generation builds both keys, both certificates and all PEM text in memory before it touches the
 * folder, so a failure in OpenSSL leaves the old files as they were. find_dev_certs is separate
 * from this and looks only at whether files exist.
 */
#include "plugin_server/dev_certs.hpp"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/process/child_process.hpp"
#include "platform/text.hpp"
#include "plugin_server/error_text.hpp"
#include "plugin_server/pem_files.hpp"

namespace kestrine::plugin_server {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;

// Within the 825 days that macOS accepts for a TLS server certificate.
constexpr long validity_days = 825;
constexpr long backdating_seconds = 3600;  // tolerates a clock that is a little behind

// A variable set to an empty string counts as unset, so an empty USERPROFILE still lets HOME be
// used.
std::optional<fs::path> environment_folder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
}

// X509_cmp_time returns 0 for a date it cannot parse, which fails both strict comparisons, so a
// certificate with a malformed date counts as outside its validity.
bool within_validity(X509* certificate, Clock::time_point now) {
    time_t at = Clock::to_time_t(now);
    return X509_cmp_time(X509_get0_notBefore(certificate), &at) < 0 &&
           X509_cmp_time(X509_get0_notAfter(certificate), &at) > 0;
}

// Takes the first block that parses and drops the rest of the file. Errors carry the file name
// without its folder.
Result<X509Ptr> first_certificate(const fs::path& file) {
    auto certificates = read_certificates(file);
    if (!certificates) return fail(file.filename().string() + ": " + certificates.error());
    if (certificates.value().empty()) return fail(file.filename().string() + " holds no certificate");
    return std::move(certificates.value().front());
}

// A null key means either no private key block or one that did not parse; both give the same
// message here.
Result<KeyPtr> first_key(const fs::path& file) {
    auto read = read_private_key(file);
    if (!read) return fail(file.filename().string() + ": " + read.error());
    if (!read.value().key) return fail(file.filename().string() + " holds no usable private key");
    return std::move(read.value().key);
}

// X509_check_issued compares names and key identifiers but not the signature, which X509_verify
// then checks with the CA's key. Both are needed, as every CA generated here has the same subject
// name. The queue is cleared because a failed check leaves entries that a later openssl_error_text
// would report as its own.
bool issued_by(X509* certificate, X509* ca) {
    EVP_PKEY* ca_key = X509_get0_pubkey(ca);
    bool issued = ca_key && X509_check_issued(ca, certificate) == X509_V_OK && X509_verify(certificate, ca_key) == 1;
    ERR_clear_error();
    return issued;
}

Result<KeyPtr> new_key() {
    KeyPtr key(EVP_RSA_gen(2048));
    if (!key) return fail("key generation failed: " + openssl_error_text());
    return key;
}

// Extensions are pairs of an OpenSSL NID and a value in OpenSSL's configuration syntax. The
// strings are borrowed, so they must outlive the spec; the callers here pass literals.
struct CertificateSpec {
    const char* common_name;
    std::vector<std::pair<int, const char*>> extensions;
};

Result<void> add_extensions(X509* certificate, X509* issuer, const CertificateSpec& spec) {
    X509V3_CTX context;
    // The context tells the extension code whose keys to use: "hash" is computed from the
    // subject's public key and "keyid" is read from the issuer. The public key must therefore be
    // set on the certificate before this runs.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    for (const auto& [nid, value] : spec.extensions) {
        // X509_add_ext stores a copy, so the extension made here is still freed by its own
        // pointer. Position -1 appends, which keeps the order of the spec.
        X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
            return fail(std::string("certificate extension ") + value + ": " + openssl_error_text());
    }
    return {};
}

// A certificate for `key` named by `spec`, signed with `issuer_key` (self-signed when `issuer` is null).
Result<X509Ptr> make_certificate(const CertificateSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                                 Clock::time_point now) {
    X509Ptr certificate(X509_new());
    X509_set_version(certificate.get(), X509_VERSION_3);
    std::unique_ptr<BIGNUM, OpenSslFree<BN_free>> serial(BN_new());
    // A random serial tells apart certificates from successive CAs that share one issuer name. At
    // 127 bits it stays positive and fits in 16 bytes.
    BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get()));
    time_t start = Clock::to_time_t(now) - backdating_seconds;
    ASN1_TIME_set(X509_getm_notBefore(certificate.get()), start);
    // The end is counted from the backdated start, not from `now`: the set expires 825 days less
    // one hour after it was made.
    X509_time_adj_ex(X509_getm_notAfter(certificate.get()), validity_days, 0, &start);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Kestrine"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(spec.common_name),
                               -1, -1, 0);
    // For a self-signed certificate the signer is the certificate itself, so its subject name has
    // to be complete before it is copied as the issuer name.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    X509_set_pubkey(certificate.get(), key);
    KESTRINE_TRY(add_extensions(certificate.get(), signer, spec));
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, so any positive value is success.
    if (X509_sign(certificate.get(), issuer_key, EVP_sha256()) <= 0)
        return fail("signing failed: " + openssl_error_text());
    return certificate;
}

template <class Write>
Result<std::string> to_pem(Write write) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (write(bio.get()) != 1) return fail("PEM encoding failed: " + openssl_error_text());
    char* data = nullptr;
    // The pointer leads into memory owned by the BIO, so the text is copied out before the BIO is
    // freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Written beside its final name, then renamed over it, so a reader never sees half a file.
Result<void> write_file(const fs::path& file, const std::string& content, mode_t mode) {
    const fs::path staging = file.string() + ".new";
    // The error number is passed by value, so the unlink in here cannot change it before it is
    // turned into text.
    auto failure = [&](int error) {
        unlink(staging.c_str());
        return fail(file.filename().string() + ": " + process::system_error_text(error));
    };
    // O_NOFOLLOW makes a symbolic link at the staging name an error; the failure path then removes
    // the link itself, not its target. The mode is set before any content is written, so a private
    // key is not exposed through the wider mode of a leftover file.
    int fd = open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return failure(errno);
    // A staging file left from before keeps its old mode through O_TRUNC.
    bool written = fchmod(fd, mode) == 0 &&
                   ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // Saved at once, because close may overwrite errno.
    int write_error = errno;
    close(fd);
    if (!written) return failure(write_error);
    if (std::rename(staging.c_str(), file.c_str()) != 0) return failure(errno);
    return {};
}

Result<void> make_private_folder(const fs::path& dir) {
    std::error_code error;
    // create_directories returns true only when it made the folder, so an existing folder keeps
    // its permissions. It also means the second call cannot clear an error left by the first.
    if (fs::create_directories(dir, error)) fs::permissions(dir, fs::perms::owner_all, error);
    if (error) return fail("cannot create " + quoted_form(dir.string()) + ": " + error_text(error));
    return {};
}

}  // namespace

std::optional<fs::path> home_folder() {
    if (auto profile = environment_folder("USERPROFILE")) return profile;
    return environment_folder("HOME");
}

fs::path dev_cert_dir(const fs::path& home) { return home / ".office-addin-dev-certs"; }

std::optional<CertPair> find_dev_certs() {
    auto home = home_folder();
    if (!home) return std::nullopt;
    CertPair pair{dev_cert_dir(*home) / certificate_file, dev_cert_dir(*home) / key_file};
    // An error while looking, such as a folder that may not be searched, counts as a missing file.
    // Contents and CA files are not examined here.
    std::error_code error;
    if (!fs::exists(pair.certificate, error) || !fs::exists(pair.key, error)) return std::nullopt;
    return pair;
}

Result<fs::path> check_dev_certs(const fs::path& dir, Clock::time_point now) {
    auto certificate = KESTRINE_TRY(first_certificate(dir / certificate_file));
    auto key = KESTRINE_TRY(first_key(dir / key_file));
    X509* leaf = certificate.get();
    if (!within_validity(leaf, now)) return fail(std::string(certificate_file) + " is outside its validity");
    if (X509_check_host(leaf, "localhost", 0, 0, nullptr) != 1)
        return fail(std::string(certificate_file) + " is not issued for localhost");
    if (X509_check_private_key(leaf, key.get()) != 1) {
        ERR_clear_error();
        return fail(std::string(key_file) + " does not belong to " + certificate_file);
    }
    // A CA file that is missing, expired or unrelated is passed over without an error. For
    // example, if another tool replaced the set and its ca.crt, the old kestrine-ca.crt no longer
    // fits and the path of ca.crt is returned.
    for (const char* ca_file : {own_ca_file, shared_ca_file}) {
        auto ca = first_certificate(dir / ca_file);
        if (ca && within_validity(ca.value().get(), now) && issued_by(leaf, ca.value().get())) return dir / ca_file;
    }
    return fail(std::string("no valid local CA certificate issued ") + certificate_file);
}

Result<void> generate_dev_certs(const fs::path& dir, Clock::time_point now) {
    auto ca_key = KESTRINE_TRY(new_key());
    auto key = KESTRINE_TRY(new_key());
    // "pathlen:0" lets this CA issue end certificates but no further CA.
    const CertificateSpec ca_spec{"Kestrine Development CA",
                                  {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                   {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                   {NID_subject_key_identifier, "hash"}}};
    const CertificateSpec leaf_spec{"localhost",
                                    {{NID_basic_constraints, "critical,CA:FALSE"},
                                     {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                     {NID_ext_key_usage, "serverAuth"},
                                     {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                     {NID_subject_key_identifier, "hash"},
                                     {NID_authority_key_identifier, "keyid:always"}}};
    // The CA must be finished first: "keyid:always" in the leaf copies the CA's subject key
    // identifier and fails if there is none.
    auto ca = KESTRINE_TRY(make_certificate(ca_spec, ca_key.get(), nullptr, ca_key.get(), now));
    auto leaf = KESTRINE_TRY(make_certificate(leaf_spec, key.get(), ca.get(), ca_key.get(), now));
    auto ca_pem = KESTRINE_TRY(to_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); }));
    auto leaf_pem = KESTRINE_TRY(to_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, leaf.get()); }));
    // With no cipher given, the key is written unencrypted as a "PRIVATE KEY" block, a name that
    // read_private_key accepts. Its file therefore gets mode 0600.
    auto key_pem = KESTRINE_TRY(to_pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }));
    // The CA's own key is not kept: nothing else can ever be issued under it.
    KESTRINE_TRY(make_private_folder(dir));
    // The files are replaced one at a time, not as a group. If a later write fails, the new key no
    // longer matches the old certificate, so check_dev_certs rejects the mix and the next start
    // generates a full set again.
    KESTRINE_TRY(write_file(dir / key_file, key_pem, 0600));
    KESTRINE_TRY(write_file(dir / certificate_file, leaf_pem, 0644));
    KESTRINE_TRY(write_file(dir / own_ca_file, ca_pem, 0644));
    return write_file(dir / shared_ca_file, ca_pem, 0644);
}

}  // namespace kestrine::plugin_server

namespace kestrine::setup {

void ensure_dev_certs() {
    auto home = plugin_server::home_folder();
    if (!home) return plugin_server::write_to_stderr("[PluginServer] Dev certificate skipped: no home folder");
    (void)ensure_dev_certs_in(plugin_server::dev_cert_dir(*home), plugin_server::write_to_stderr);
}

std::optional<std::filesystem::path> ensure_dev_certs_in(const std::filesystem::path& dir,
                                                         const plugin_server::LogLine& log) {
    // One time serves both the check and the generation, so they judge validity by the same
    // moment.
    const auto now = std::chrono::system_clock::now();
    auto usable = plugin_server::check_dev_certs(dir, now);
    if (usable) {
        log("[PluginServer] Dev certificate valid in " + quoted_form(dir.string()));
        return usable.value();
    }
    auto made = plugin_server::generate_dev_certs(dir, now);
    if (!made) {
        // Two reasons are logged: why the old set was rejected, then why a new one could not be
        // made.
        log("[PluginServer] Dev certificate generation failed (" + usable.error() + "): " + made.error());
        return std::nullopt;
    }
    log("[PluginServer] Dev certificate generated in " + quoted_form(dir.string()) + " (" + usable.error() + ")");
    return dir / plugin_server::own_ca_file;
}

}  // namespace kestrine::setup
