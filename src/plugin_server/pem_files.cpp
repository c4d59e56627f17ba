/*
 * Reads a whole PEM file into memory and walks its blocks, handing each decoded one to a visitor
 * that picks certificates or the first private key. Failure to read the file is an error of the
 * Result, while blocks that do not parse are left to the visitor, which skips or records them.
 */
#include "plugin_server/pem_files.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/process/child_process.hpp"

namespace kestrine::plugin_server {

namespace {

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;

Result<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(process::system_error_text(errno));
    std::ostringstream content;
    // An empty file sets the fail bit on `content`, not on `in`, so it yields empty text and no
    // error.
    content << in.rdbuf();
    if (in.bad()) return fail(process::system_error_text(errno));
    return content.str();
}

struct PemBlock {
    std::string name;
    std::string der;
};

// Calls `visit` for each PEM block of `text` until it returns false.
void for_each_block(const std::string& text, const std::function<bool(const PemBlock&)>& visit) {
    // The BIO reads straight from `text` without a copy, so `text` must stay alive and unchanged
    // during the walk.
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    for (;;) {
        // Comparing the bytes left before and after a failed read tells a bad block from the end
        // of the text, and prevents an endless loop.
        const auto before = BIO_pending(bio.get());
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
            ERR_clear_error();
            // A block that does not decode is skipped, as long as reading moves on.
            if (BIO_pending(bio.get()) > 0 && BIO_pending(bio.get()) < before) continue;
            return;
        }
        // Name and data are copied, so OpenSSL's buffers can be freed before the visitor runs,
        // whatever it returns.
        PemBlock block{name, std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length))};
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (!visit(block)) return;
    }
}

bool is_private_key_block(const std::string& name) {
    // An "ENCRYPTED PRIVATE KEY" block does not match, so it is passed over as if it were no key.
    return name == "PRIVATE KEY" || name == "RSA PRIVATE KEY" || name == "EC PRIVATE KEY";
}

}  // namespace

std::string openssl_error_text() {
    // This takes the oldest queued entry and the rest are dropped. Code that tolerates a failure
    // must clear the queue, or its leftover would be reported here.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS library error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

Result<std::vector<X509Ptr>> read_certificates(const std::filesystem::path& file) {
    auto text = KESTRINE_TRY(read_file(file));
    std::vector<X509Ptr> certificates;
    for_each_block(text, [&](const PemBlock& block) {
        if (block.name != "CERTIFICATE") return true;
        const auto* der = reinterpret_cast<const unsigned char*>(block.der.data());
        // d2i_X509 advances the pointer it is given, hence the local `der`.
        if (X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(block.der.size())))
            certificates.emplace_back(certificate);
        ERR_clear_error();
        return true;
    });
    return certificates;
}

Result<PrivateKeyRead> read_private_key(const std::filesystem::path& file) {
    auto text = KESTRINE_TRY(read_file(file));
    PrivateKeyRead read;
    for_each_block(text, [&](const PemBlock& block) {
        if (!is_private_key_block(block.name)) return true;
        const auto* der = reinterpret_cast<const unsigned char*>(block.der.data());
        // The key type is worked out from the DER data, so all three block names share this call.
        read.key.reset(d2i_AutoPrivateKey(nullptr, &der, static_cast<long>(block.der.size())));
        if (!read.key) read.parse_error = openssl_error_text();
        // Stops at the first key block even when it did not parse; a later key is not tried.
        return false;
    });
    return read;
}

}  // namespace kestrine::plugin_server
