/*
 * Decides whether a downloaded file carries a valid minisign signature for the configured key. The
 * key setting and the signature text are parsed into fixed-size arrays first, so malformed input
 * fails before the file is opened. The key ids are then compared, the file is read in the form the
 * signature asks for, and two Ed25519 checks follow: one over the file, one over the signature
 * together with its trusted comment. Success needs both checks to pass; every failure comes back
 * as an error text.
 */
#include "commands/updater/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "core/base64.hpp"

namespace kestrine::updater {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct PublicKey {
    std::array<std::uint8_t, 8> key_id;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

// `prehashed` selects what `signature` covers: the file's 64-byte hash when true, its raw bytes
// when false. `global_signature` covers `signature` followed by `trusted_comment`, which ties the
// comment to this one signature.
struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id;
    std::array<std::uint8_t, crypto_sign_BYTES> signature;
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Without this, a file with CRLF line ends would leave a carriage return on the base64
        // lines, and decode_exact would refuse them for their length.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Strict: the lenient shared decoder would accept any text.
std::optional<Bytes> decode_exact(const std::string& text, std::size_t size) {
    // Padded base64 turns each started group of 3 bytes into 4 characters: 42 bytes need (42 + 2)
    // / 3 * 4 = 56, and 74 bytes need 100.
    if (text.size() != (size + 2) / 3 * 4) return std::nullopt;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return std::nullopt;
    auto bytes = base64::decode(text);
    if (bytes.size() != size) return std::nullopt;
    return bytes;
}

Result<PublicKey> parse_public_key(const std::string& setting) {
    auto file = base64::decode(setting);
    auto lines = lines_of(std::string(file.begin(), file.end()));
    if (lines.size() < 2) return fail("the updater public key is not a minisign public key");
    // The 42 bytes are a 2-byte algorithm mark, the 8-byte key id and the 32-byte Ed25519 key; the
    // copies below rely on exactly this size.
    auto bytes = decode_exact(lines[1], 42);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the updater public key is not a minisign public key");
    PublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

Result<Signature> parse_signature(std::string text) {
    const std::string invalid = "the update signature is not a minisign signature";
    // Text without this opening is taken to be the base64 of the whole signature file and is
    // unwrapped once; the line checks below then apply to both forms.
    if (!text.starts_with("untrusted comment:")) {
        auto decoded = base64::decode(text);
        text.assign(decoded.begin(), decoded.end());
    }
    auto lines = lines_of(text);
    const std::string trusted_prefix = "trusted comment: ";
    if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix)) return fail(invalid);
    // The 74 bytes are the 2-byte mark, the 8-byte key id and the 64-byte signature. The mark's
    // second letter is `D` for a prehashed signature and `d` for a legacy one.
    auto body = decode_exact(lines[1], 74);
    auto global = decode_exact(lines[3], crypto_sign_BYTES);
    if (!body || !global || (*body)[0] != 'E' || ((*body)[1] != 'd' && (*body)[1] != 'D')) return fail(invalid);
    Signature signature;
    signature.prehashed = (*body)[1] == 'D';
    std::copy(body->begin() + 2, body->begin() + 10, signature.key_id.begin());
    std::copy(body->begin() + 10, body->end(), signature.signature.begin());
    signature.trusted_comment = lines[2].substr(trusted_prefix.size());
    std::copy(global->begin(), global->end(), signature.global_signature.begin());
    return signature;
}

// Gives the exact bytes the signature was made over. The prehashed form needs only one chunk of
// the file in memory at a time, while the legacy form holds the whole file.
Result<Bytes> signed_message(const std::filesystem::path& file, bool prehashed) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read the downloaded update");
    Bytes message;
    crypto_generichash_state state;
    if (prehashed) crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::array<char, 1 << 16> chunk;
    // The last read usually comes up short and sets the stream's fail state, so the byte count is
    // tested too. A file of 70000 bytes gives 65536, then 4464 from a failed read, then 0, which
    // ends the loop.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
        auto count = static_cast<std::size_t>(in.gcount());
        if (prehashed) crypto_generichash_update(&state, data, count);
        else message.insert(message.end(), data, data + count);
    }
    if (in.bad()) return fail("cannot read the downloaded update");
    if (prehashed) {
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    }
    return message;
}

}  // namespace

Result<void> verify_minisign(const std::filesystem::path& file, const std::string& public_key,
                             const std::string& signature_text) {
    // libsodium must be initialised before its other functions are used; a repeated call returns
    // 1, so only negative values are failures.
    if (sodium_init() < 0) return fail("the signature library cannot start");
    auto key = parse_public_key(public_key);
    if (!key) return key.take_error();
    auto signature = parse_signature(signature_text);
    if (!signature) return signature.take_error();
    if (signature.value().key_id != key.value().key_id)
        return fail("the update is signed with another key than the updater's public key");
    auto message = signed_message(file, signature.value().prehashed);
    if (!message) return message.take_error();
    const auto& sig = signature.value();
    if (crypto_sign_verify_detached(sig.signature.data(), message.value().data(), message.value().size(),
                                    key.value().key.data()) != 0)
        return fail("the update's signature does not verify");
    // The signed text is the 64 signature bytes followed directly by the comment without its
    // `trusted comment: ` prefix or line end; one byte more or less makes the check fail.
    Bytes global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.value().key.data()) != 0)
        return fail("the update signature's trusted comment does not verify");
    return {};
}

}  // namespace kestrine::updater
