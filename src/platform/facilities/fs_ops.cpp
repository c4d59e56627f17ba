/*
 * Implements the file operations that pages call, run on the blocking pool. An operation reads its
 * arguments, passes its path through scoped_path, and then uses the canonical path it gets back.
 * Opened files and line readers are kept in the resource table under the calling window's label,
 * and later calls reach them by label and rid. As pool jobs can overlap, each such resource
 * carries a mutex held during its I/O.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/facilities/facility_ops.hpp"
#include "platform/facilities/file_io.hpp"
#include "platform/facilities/op_args.hpp"
#include "platform/nul_text.hpp"
#include "platform/text.hpp"

namespace kestrine {

namespace {

namespace fs = std::filesystem;

// A file handle from fs.open. One fs.write may take several system writes, and the mutex keeps
// those of overlapping calls on the same handle from mixing.
struct OpenFile : Resource {
    explicit OpenFile(int fd) : descriptor(fd) {}
    std::mutex mutex;
    UniqueFd descriptor;
};

// A text file being read line by line. getline allocates and grows the line buffer and reuses it
// on the next call, so it is released with free, once, together with the stream. Closing the
// stream also closes the descriptor beneath it.
struct LineReader : Resource {
    explicit LineReader(FILE* opened) : stream(opened) {}
    ~LineReader() override {
        std::free(line);
        std::fclose(stream);
    }
    std::mutex mutex;
    FILE* stream;
    char* line = nullptr;
    std::size_t capacity = 0;
};

using FsBody = Result<Json> (*)(Application&, const CommandCall&, FacilityState&);

// The wrapped operation owns a share of the state, so the plain reference the body receives stays
// valid while it runs on the pool.
FacilityOp fs_op(std::shared_ptr<FacilityState> state, FsBody body) {
    return answer_from_pool(
        [state, body](Application& app, const CommandCall& call) { return body(app, call, *state); });
}

// Reads `path` last, after the call's other arguments: an absolute path whose
// canonical form the user picked (or the global scope admits), and no other.
Result<fs::path> scoped_path(const Application& app, const FacilityState& state, ArgReader& args) {
    auto text = args.string("path");
    // Returns the first error recorded for any argument read so far. That is why callers read
    // their other arguments first and need no check of their own before touching the file.
    if (args.failed()) return args.take_error();
    // C file calls stop at a NUL byte, so a path holding one could be checked as one name and
    // opened as another.
    KESTRINE_TRY(refuse_nul(text));
    // A relative path gets no canonical form and is therefore refused below.
    auto canonical = fs::path(text).is_absolute() ? canonical_form(text) : std::nullopt;
    const auto& global = app.context().scopes.file;
    // A denial by the global scope wins even over a path the user picked; after that, either scope
    // is enough to admit it.
    bool allowed = canonical && !global.denies(canonical->string()) &&
                   (state.files.allows(*canonical) || global.allows(canonical->string()));
    if (!allowed) return fail("forbidden path: " + text);
    // Callers get the path that was checked, with links already resolved, rather than the text the
    // page sent.
    return *canonical;
}

Result<Json> exists(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    std::error_code error;
    // With the error code overload, a failed lookup answers false instead of throwing.
    return Json(fs::exists(path, error));
}

// The most bytes the caller takes (`maxBytes`, a whole number); no bound when absent.
std::optional<std::uint64_t> size_limit(ArgReader& args) {
    auto limit = args.optional_number("maxBytes");
    if (!limit) return std::nullopt;
    // The upper limit is 2 to the 53rd, up to which a double holds every whole number exactly. It
    // also keeps the cast below in range and leaves room for the extra byte read_whole_file adds.
    // A value such as 1.5 differs from its floor, 1, and is refused.
    if (*limit < 0 || *limit != std::floor(*limit) || *limit > 9007199254740992.0) {
        args.invalid("maxBytes", "a whole number of bytes");
        // This looks like an absent limit, but the recorded error makes scoped_path fail before an
        // unbounded read can start.
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*limit);
}

Result<Json> read_file(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    // Has to come before scoped_path, which reports a bad limit.
    auto limit = size_limit(args);
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    auto content = KESTRINE_TRY(read_whole_file(path, limit));
    return Json(std::vector<std::uint8_t>(content.begin(), content.end()));
}

Result<Json> read_text_file(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto limit = size_limit(args);
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    auto content = KESTRINE_TRY(read_whole_file(path, limit));
    // JSON strings carry UTF-8, so other content is an error here; read_file returns the raw bytes
    // instead.
    if (!is_valid_utf8(content)) return fail("file is not valid UTF-8");
    return Json(std::move(content));
}

Result<Json> read_text_file_lines(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    auto file = KESTRINE_TRY(open_regular_file(path));
    FILE* stream = ::fdopen(file.get(), "rb");
    // If fdopen fails, the descriptor still belongs to file, which is why it is released only
    // afterwards.
    if (!stream) return system_error("open", path);
    (void)file.release();  // the stream owns it now
    return Json(state.resources.add(call.origin.window_label, std::make_shared<LineReader>(stream)));
}

// {line, eof}: one line without its line break; at the end {null, true}, and the handle is gone.
Result<Json> read_text_file_lines_next(Application&, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto rid = args.integer("rid");
    if (args.failed()) return args.take_error();
    auto reader = state.resources.get<LineReader>(call.origin.window_label, rid);
    if (!reader) return fail("resource not found");
    std::string line;
    bool got_line = false;
    {
        std::lock_guard lock(reader->mutex);
        ssize_t length = ::getline(&reader->line, &reader->capacity, reader->stream);
        got_line = length >= 0;
        // The text is copied under the lock because the next getline on this reader overwrites the
        // shared buffer.
        if (got_line) line.assign(reader->line, static_cast<std::size_t>(length));
        // The bytes "ab\r\n" lose "\n" here and "\r" further down, leaving "ab". A last line
        // without a break is kept whole, and a blank line gives an empty string with eof false.
        if (line.ends_with('\n')) line.pop_back();
    }
    if (!got_line) {
        state.resources.close(call.origin.window_label, rid);
        return Json{{"line", nullptr}, {"eof", true}};
    }
    if (line.ends_with('\r')) line.pop_back();
    // A bad line fails this call but leaves the reader open, so the next call goes on with the
    // following line.
    if (!is_valid_utf8(line)) return fail("file is not valid UTF-8");
    return Json{{"line", std::move(line)}, {"eof", false}};
}

Result<Json> write_path(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto data = args.bytes("data");
    bool append = args.flag("append", false);
    // Malformed data or append values surface here, before the file is opened and possibly
    // emptied.
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    KESTRINE_TRY(write_whole_file(path, data, append));
    return Json();
}

// {rid, data} writes to a handle from fs.open and answers the byte count;
// {path, data, append} writes a whole file.
Result<Json> write(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    // A null rid counts as absent, so such a call is treated as a write by path.
    if (!args.has("rid")) return write_path(app, call, state);
    auto rid = args.integer("rid");
    auto data = args.bytes("data");
    if (args.failed()) return args.take_error();
    auto file = state.resources.get<OpenFile>(call.origin.window_label, rid);
    if (!file) return fail("resource not found");
    std::lock_guard lock(file->mutex);
    KESTRINE_TRY(write_all(file->descriptor.get(), data));
    // write_all either writes everything or fails, so the full size is the count written.
    return Json(data.size());
}

Result<Json> open(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    bool write = args.flag("write", false);
    bool append = args.flag("append", false);
    // Reading is the default when neither write nor append is asked for: no flags give O_RDONLY,
    // write alone gives O_WRONLY, and read with append gives O_RDWR plus O_APPEND.
    bool read = args.flag("read", !write && !append);
    bool create = args.flag("create", false);
    bool create_new = args.flag("createNew", false);
    bool truncate = args.flag("truncate", false);
    // These flags create or change a file, so they need a writable mode. The error recorded here
    // is returned by scoped_path, before the open.
    if ((create || create_new || truncate) && !write && !append)
        args.invalid("write", "true when create, createNew or truncate is set");
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    int flags = O_CLOEXEC | ((write || append) ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    if (append) flags |= O_APPEND;
    if (truncate) flags |= O_TRUNC;
    if (create) flags |= O_CREAT;
    // O_EXCL makes the open fail when the path already exists, so createNew never opens an
    // existing file.
    if (create_new) flags |= O_CREAT | O_EXCL;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return system_error("open", path);
    return Json(state.resources.add(call.origin.window_label, std::make_shared<OpenFile>(fd)));
}

Result<Json> mkdir(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    bool recursive = args.flag("recursive", false);
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    if (!recursive) {
        // Fails when the folder exists or its parent is missing; the recursive form below creates
        // missing parents and accepts an existing folder.
        if (::mkdir(path.c_str(), 0777) != 0) return system_error("create folder", path);
        return Json();
    }
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return fail("failed to create folder " + path.string() + ": " + error.message());
    return Json();
}

Result<Json> read_dir(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) return fail("failed to read folder " + path.string() + ": " + error.message());
    std::vector<Json> listing;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) return fail("failed to read folder " + path.string() + ": " + error.message());
        // An entry whose type can't be determined is listed with false flags instead of failing
        // the listing. The first two checks follow links, so a link to a folder is both
        // isDirectory and isSymlink.
        std::error_code ignored;
        listing.push_back(Json{{"name", entries->path().filename().string()},
                               {"isDirectory", entries->is_directory(ignored)},
                               {"isFile", entries->is_regular_file(ignored)},
                               {"isSymlink", entries->is_symlink(ignored)}});
    }
    // A failing increment turns the iterator into the end iterator and so ends the loop; without
    // this check a partial listing would pass for a complete one.
    if (error) return fail("failed to read folder " + path.string() + ": " + error.message());
    // Folder iteration has no defined order, so sorting by name keeps the answer stable.
    std::sort(listing.begin(), listing.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
    return Json(std::move(listing));
}

Result<Json> stat(Application& app, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto path = KESTRINE_TRY(scoped_path(app, state, args));
    // The canonical path has its links resolved, so whether the page named a link can only be told
    // from the original text.
    auto requested = call.args["path"].get<std::string>();  // a string: scoped_path checked it
    struct ::stat info {};
    if (::stat(path.c_str(), &info) != 0) return system_error("stat", path);
    struct ::stat link {};
    bool is_symlink = ::lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    // Whole milliseconds: 12 s and 345678901 ns give 12000 + 345 = 12345.
    long long mtime_ms = static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    // Type and size describe the target of a link. readonly means that no write bit is set for
    // owner, group or others, as in mode 0444; it does not tell whether this process may write.
    return Json{{"isFile", S_ISREG(info.st_mode)},
                {"isDirectory", S_ISDIR(info.st_mode)},
                {"isSymlink", is_symlink},
                {"size", static_cast<long long>(info.st_size)},
                {"mtime", mtime_ms},
                {"readonly", (info.st_mode & 0222) == 0}};
}

// Closes file handles and line readers alike, as both live in the same table.
Result<Json> close_resource(Application&, const CommandCall& call, FacilityState& state) {
    ArgReader args(call);
    auto rid = args.integer("rid");
    if (args.failed()) return args.take_error();
    if (!state.resources.close(call.origin.window_label, rid)) return fail("resource not found");
    return Json();
}

}  // namespace

void add_fs_ops(FacilityTable& table, std::shared_ptr<FacilityState> state) {
    table["fs.exists"] = fs_op(state, exists);
    table["fs.read_file"] = fs_op(state, read_file);
    table["fs.read_text_file"] = fs_op(state, read_text_file);
    table["fs.read_text_file_lines"] = fs_op(state, read_text_file_lines);
    table["fs.read_text_file_lines_next"] = fs_op(state, read_text_file_lines_next);
    // fs.write_file always goes by path, while fs.write picks between handle and path.
    table["fs.write_file"] = fs_op(state, write_path);
    table["fs.write"] = fs_op(state, write);
    table["fs.open"] = fs_op(state, open);
    table["fs.mkdir"] = fs_op(state, mkdir);
    table["fs.read_dir"] = fs_op(state, read_dir);
    table["fs.stat"] = fs_op(state, stat);
    table["resources.close"] = fs_op(state, close_resource);
}

}  // namespace kestrine
