/*
 * Reads a file into the form a page can show: text as it is, images as data URLs, some documents
 * as plain base64, and other binary formats as type and size only. The lower-cased extension alone
 * decides the form; the contents are not sniffed. The size limit is applied twice, first to the
 * bytes read from disk and then to their encoded length, which can be larger. Both oversize cases
 * give the same error text.
 */
#include "commands/file/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/base64.hpp"
#include "commands/file/os_error.hpp"
#include "commands/file/path_text.hpp"
#include "platform/unique_fd.hpp"
#include "commands/file/utf8_text.hpp"

namespace kestrine::file {

namespace {

// Entries are lower case without a dot and matched exactly. An extension that is not listed here
// is treated as text.
constexpr std::array<std::string_view, 36> binary_extensions{
    "png", "jpg", "jpeg", "gif", "bmp",  "webp", "ico", "svg", "mp4", "avi", "mkv", "mov",
    "wmv", "flv", "webm", "mp3", "wav",  "ogg",  "flac", "aac", "pdf", "doc", "docx", "xls",
    "xlsx", "ppt", "pptx", "zip", "rar", "7z",  "tar", "gz",  "exe", "dll", "so",  "dylib",
};

// The image and base64 lists matter only for extensions also in binary_extensions, because
// file_kind tests that list first. A new entry must go into both.
constexpr std::array<std::string_view, 8> image_extensions{"png", "jpg", "jpeg", "gif", "bmp", "webp", "ico", "svg"};
constexpr std::array<std::string_view, 6> base64_extensions{"xls", "xlsx", "docx", "ppt", "pptx", "pdf"};

const std::unordered_map<std::string_view, std::string_view>& media_types() {
    // Built at the first call and kept. The string_view keys and values point at literals, which
    // live as long as the program.
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"js", "text/javascript"},
        {"ts", "text/typescript"},
        {"md", "text/markdown"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"pdf", "application/pdf"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"json", "application/json"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"css", "text/css"},
        {"txt", "text/plain"},
        {"xml", "text/xml"},
        {"yml", "text/yaml"},
        {"yaml", "text/yaml"},
    };
    return table;
}

// Office formats whose media type is fixed whatever the table says.
const std::unordered_map<std::string_view, std::string_view>& office_media_types() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"ppt", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    };
    return table;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view extension) {
    return std::find(set.begin(), set.end(), extension) != set.end();
}

Error too_large(const std::string& path) { return fail("File is too large to read (limit: 100 MiB): " + path); }

// Reads a regular file whole; anything else (folder, FIFO, device) and files
// over the limit are refused before their contents are touched.
Result<std::string> read_regular_file(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, so the type check below
    // is reached.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) return fail(os_error_text(errno));
    int fd = file.get();
    struct stat status {};
    // Asked of the open descriptor, so the answer concerns the file being read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &status) != 0) return fail(os_error_text(errno));
    if (S_ISDIR(status.st_mode)) return fail(os_error_text(EISDIR));
    if (!S_ISREG(status.st_mode)) return fail("Not a regular file: " + path);
    if (static_cast<std::uint64_t>(status.st_size) > read_limit) return too_large(path);

    std::string bytes;
    // The spare byte leaves room for the read that finds the end: a 10-byte file gets 11 bytes,
    // the first read normally fills 10, the next returns 0, and the buffer never grows.
    bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // The reported size is only a starting point, since a file may grow while it is read. A
        // full buffer doubles up to read_limit + 1; being full at that size proves the file is
        // over the limit, so memory stays bounded.
        if (filled == bytes.size()) {
            if (bytes.size() > read_limit) return too_large(path);
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, read_limit + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error_text(errno));
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > read_limit) return too_large(path);
    // Cuts off the unused tail, which would otherwise reach the page as NUL bytes.
    bytes.resize(filled);
    return bytes;
}

// Bytes the text takes as a JSON string in the answer, quotes left out: control
// characters, quotes and backslashes are escaped, everything else is written as it is.
std::uint64_t json_string_size(std::string_view text) {
    std::uint64_t size = 0;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') size += 2;
        else if (c < 0x20) size += 6;
        else size += 1;
    }
    return size;
}

// Every started group of 3 bytes becomes 4 characters, padding included: 10 bytes make 4 groups,
// so 16.
std::uint64_t base64_size(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }

}  // namespace

// Expects a lower-case extension without its dot. "png" gives Image with image/png, "mp4" gives
// NotTransferred with video/mp4, "zip" gives NotTransferred with application/octet-stream, and an
// unlisted extension gives Text with text/plain.
FileKind file_kind(std::string_view extension) {
    FileKind kind;
    kind.is_binary = contains(binary_extensions, extension);
    auto listed = media_types().find(extension);
    if (listed != media_types().end()) kind.mime_type = listed->second;
    else kind.mime_type = kind.is_binary ? "application/octet-stream" : "text/plain";
    if (!kind.is_binary) kind.content = ContentClass::Text;
    else if (contains(image_extensions, extension)) kind.content = ContentClass::Image;
    else if (contains(base64_extensions, extension)) kind.content = ContentClass::Base64;
    else kind.content = ContentClass::NotTransferred;
    // Runs last so that it overrides: "docx" has been given application/octet-stream above and
    // gets its real type here.
    if (auto office = office_media_types().find(extension); office != office_media_types().end())
        kind.mime_type = office->second;
    return kind;
}

Result<FileReadResult> read_file_for_page(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return fail("文件不存在: " + path);
    auto kind = file_kind(lowercase_extension(path));
    // The size is the one on disk, not the length of the encoded content.
    FileReadResult result{.mime_type = kind.mime_type, .is_binary = kind.is_binary,
                          .size = static_cast<std::uint64_t>(status.st_size)};
    // Returns before the file is opened, so a large video still answers with its type and size and
    // meets no limit.
    if (kind.content == ContentClass::NotTransferred) return result;

    auto bytes = KESTRINE_TRY(read_regular_file(path));
    // The limit holds for the content as the page receives it, once encoded.
    switch (kind.content) {
    case ContentClass::Text:
        // The text goes into JSON, which must be UTF-8, so other encodings are refused, not
        // converted.
        if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
        if (json_string_size(bytes) > read_limit) return too_large(path);
        result.content = std::move(bytes);
        break;
    case ContentClass::Image: {
        std::string prefix = "data:" + kind.mime_type + ";base64,";
        // Computed before encoding, so an oversized string is never built. Base64 adds about a
        // third, so an image that passed the limit on disk can still be refused here. For
        // image/png the prefix adds 22 characters.
        if (prefix.size() + base64_size(bytes.size()) > read_limit) return too_large(path);
        result.content = prefix + base64::encode(bytes);
        break;
    }
    case ContentClass::Base64:
        if (base64_size(bytes.size()) > read_limit) return too_large(path);
        // Bare base64 without a data URL prefix; the page has the media type in its own field.
        result.content = base64::encode(bytes);
        break;
    // Already returned above; the case keeps the switch covering this value too.
    case ContentClass::NotTransferred:
        break;
    }
    return result;
}

}  // namespace kestrine::file
