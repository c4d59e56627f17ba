// Build tool: compresses every file of the built pages folder with Brotli and
// writes the C++ source of the constant page table, with the script digests.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string key;
    std::string compressed;
    bool script = false;
    std::string digest;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string compress(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

std::string base64(const unsigned char* data, int length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, length);
    out.resize(written);
    return out;
}

std::string script_digest(const std::string& data) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return "'sha256-" + base64(digest, static_cast<int>(length)) + "'";
}

// Octal escapes are never extended by the next character, unlike hex escapes.
void write_literal(std::ostream& out, const std::string& bytes) {
    const std::size_t line = 96;
    for (std::size_t i = 0; i < bytes.size(); i += line) {
        out << "\n    \"";
        for (std::size_t k = i; k < std::min(bytes.size(), i + line); ++k) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(bytes[k]));
            out << escaped;
        }
        out << '"';
    }
    if (bytes.empty()) out << "\"\"";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::vector<Entry> collect(const fs::path& root) {
    std::vector<Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        std::string key = "/" + fs::relative(item.path(), root).generic_string();
        std::string data = read_file(item.path());
        Entry entry{key, compress(data)};
        entry.script = key.ends_with(".js");
        if (entry.script) entry.digest = script_digest(data);
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
}

void write_source(std::ostream& out, const std::vector<Entry>& entries) {
    out << "// Generated at build time from the built pages; do not edit.\n"
           "#include \"app/embedded_pages.hpp\"\n\nnamespace kestrine {\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "constexpr char record_" << i << "[] =";
        write_literal(out, entries[i].compressed);
        out << ";\n\n";
    }
    out << "const PageRecord records[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << "    {" << quoted(entries[i].key) << ", reinterpret_cast<const unsigned char*>(record_" << i
            << "), sizeof record_" << i << " - 1},\n";
    out << "};\n\nconst std::string_view script_digests[] = {\n";
    for (const auto& entry : entries)
        if (entry.script) out << "    " << quoted(entry.digest) << ",\n";
    out << "};\n\n}  // namespace\n\n"
           "const PageTable& embedded_pages() {\n"
           "    static const PageTable table(records, script_digests);\n"
           "    return table;\n}\n\n}  // namespace kestrine\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pagegen <built pages folder> <output .cpp>\n";
        return 2;
    }
    auto entries = collect(argv[1]);
    for (const auto& entry : entries)
        if (entry.compressed.empty()) {
            std::cerr << "pagegen: cannot compress " << entry.key << "\n";
            return 1;
        }
    std::ofstream out(argv[2], std::ios::binary);
    write_source(out, entries);
    return out ? 0 : 1;
}
