/*
 * Reads JSON through the SAX interface of nlohmann::json, so that nesting is checked as each
 * object or array opens, before anything deeper is built. One reader builds a whole value, the
 * other picks a single text, and both hold a DepthGuard. The run template drives either of them
 * and turns a stop into an error text. Separately, replace_lone_surrogates rewrites raw text
 * without parsing it, so it can go ahead of a parse.
 */
#include "platform/json.hpp"

#include <optional>
#include <set>
#include <vector>

namespace kestrine {

namespace {

using Sax = nlohmann::json_sax<Json>;

// Counts the open objects and arrays and stops the parser past the limit;
// the parser itself keeps its own state on the heap, not the stack.
class DepthGuard {
public:
    explicit DepthGuard(std::size_t max_depth) : max_depth_(max_depth) {}

    bool open() {
        // Counts first, then compares: with a limit of 2 the third open container returns false,
        // which makes the parser stop. The count is not taken back, so a guard serves one parse.
        if (++depth_ <= max_depth_) return true;
        exceeded_ = true;
        return false;
    }
    void close() { --depth_; }
    std::size_t depth() const { return depth_; }
    bool exceeded() const { return exceeded_; }

private:
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    bool exceeded_ = false;
};

// Builds the value with the library's own builder behind the depth guard; in checked
// mode it notes repeated keys and keeps the parser's text, which quotes the input, out.
class LimitedBuilder final : public Sax {
public:
    LimitedBuilder(Json& result, std::size_t max_depth, bool checked = false)
        : builder_(result, false), guard_(max_depth), checked_(checked) {}

    bool null() override { return builder_.null(); }
    bool boolean(bool value) override { return builder_.boolean(value); }
    bool number_integer(number_integer_t value) override { return builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override {
        return builder_.number_float(value, text);
    }
    bool string(string_t& value) override { return builder_.string(value); }
    bool binary(binary_t& value) override { return builder_.binary(value); }
    bool start_object(std::size_t size) override {
        // Each open object gets its own key set, so {"a":{"a":1}} repeats nothing while
        // {"a":1,"a":2} does.
        if (checked_) keys_.emplace_back();
        // The guard comes first, so the builder never sees a container past the limit.
        return guard_.open() && builder_.start_object(size);
    }
    bool key(string_t& value) override {
        // A repeat is only noted and parsing goes on; the caller decides what it means.
        if (checked_ && !keys_.back().insert(value).second) duplicate_key_ = true;
        return builder_.key(value);
    }
    bool end_object() override {
        if (checked_) keys_.pop_back();
        guard_.close();
        return builder_.end_object();
    }
    bool start_array(std::size_t size) override { return guard_.open() && builder_.start_array(size); }
    bool end_array() override {
        guard_.close();
        return builder_.end_array();
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
        message_ = checked_ ? "syntax error at byte " + std::to_string(position) : error.what();
        return false;
    }

    const DepthGuard& guard() const { return guard_; }
    const std::string& message() const { return message_; }
    bool duplicate_key() const { return duplicate_key_; }

private:
    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    DepthGuard guard_;
    bool checked_;
    std::vector<std::set<std::string>> keys_;
    bool duplicate_key_ = false;
    std::string message_;
};

// Notes the text value of one top-level key and skips everything else.
class TopLevelTextReader final : public Sax {
public:
    TopLevelTextReader(std::string_view wanted, std::size_t max_depth) : wanted_(wanted), guard_(max_depth) {}

    bool null() override { return value_seen(); }
    bool boolean(bool) override { return value_seen(); }
    bool number_integer(number_integer_t) override { return value_seen(); }
    bool number_unsigned(number_unsigned_t) override { return value_seen(); }
    bool number_float(number_float_t, const string_t&) override { return value_seen(); }
    bool string(string_t& value) override {
        // The parser is done with its string once this returns, so it can be moved. If the wanted
        // key comes twice with texts, the later one stays.
        if (at_wanted_key_) found_ = std::move(value);
        return value_seen();
    }
    bool binary(binary_t&) override { return value_seen(); }
    bool start_object(std::size_t) override {
        // Must look at the depth before open() raises it. In [{"id":"x"}] the object starts at
        // depth 1, so the top does not count as an object.
        if (guard_.depth() == 0) top_is_object_ = true;
        at_wanted_key_ = false;
        return guard_.open();
    }
    bool key(string_t& value) override {
        // Depth 1 means directly inside the outermost object; in {"a":{"id":"x"}} the inner key is
        // at depth 2 and is passed over.
        at_wanted_key_ = guard_.depth() == 1 && value == wanted_;
        return true;
    }
    bool end_object() override {
        guard_.close();
        return true;
    }
    bool start_array(std::size_t) override {
        // Without this, {"id":["x"]} would yield "x", since elements of an array arrive with no
        // key before them.
        at_wanted_key_ = false;
        return guard_.open();
    }
    bool end_array() override {
        guard_.close();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        message_ = error.what();
        return false;
    }

    const DepthGuard& guard() const { return guard_; }
    const std::string& message() const { return message_; }
    bool top_is_object() const { return top_is_object_; }
    std::string take_found() { return std::move(found_); }

private:
    // Ends the reach of the last key after any plain value. Returning true keeps the parser going,
    // so an error later in the text still fails the read.
    bool value_seen() {
        at_wanted_key_ = false;
        return true;
    }

    // Only a view: the caller's key must live as long as the reader.
    std::string_view wanted_;
    DepthGuard guard_;
    std::string message_;
    // Stays empty when the key is absent or holds something other than text, which looks the same
    // as an empty text.
    std::string found_;
    bool at_wanted_key_ = false;
    bool top_is_object_ = false;
};

template <class Reader>
Result<void> run(std::string_view text, Reader& reader, std::size_t max_depth) {
    if (Json::sax_parse(text.begin(), text.end(), &reader)) return {};
    // A stop by the guard does not pass through parse_error, so the message is still empty and the
    // guard has to be asked first.
    if (reader.guard().exceeded()) return fail(json_too_deep_text(max_depth));
    return fail(reader.message().empty() ? "invalid JSON" : reader.message());
}

}  // namespace

std::string json_too_deep_text(std::size_t max_depth) {
    return "JSON nested deeper than " + std::to_string(max_depth) + " levels";
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
    Json value;
    LimitedBuilder builder(value, max_depth);
    KESTRINE_TRY(run(text, builder, max_depth));
    return value;
}

Result<CheckedJson> parse_checked_json(std::string_view text) {
    CheckedJson checked;
    LimitedBuilder builder(checked.value, max_json_depth, true);
    KESTRINE_TRY(run(text, builder, max_json_depth));
    checked.duplicate_key = builder.duplicate_key();
    return checked;
}

namespace {

std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        char c = text[i];
        // Hex digits end at 15, so 16 marks any other character.
        unsigned digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
        if (digit == 16) return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

// In UTF-16 a high surrogate must be followed directly by a low one; either alone is no character.
bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t at = 0; at < text.size();) {
        char c = text[at];
        if (!in_string || c != '\\') {
            // A quote seen here is a real delimiter, because an escaped one is consumed together
            // with its backslash below.
            if (c == '"') in_string = !in_string;
            out += c;
            ++at;
            continue;
        }
        auto unit = escaped_unit(text, at);
        if (!unit || (!is_high(*unit) && !is_low(*unit))) {
            out.append(text.substr(at, 2));  // any other escape, kept as it is
            at += 2;
            continue;
        }
        auto next = escaped_unit(text, at + 6);
        if (is_high(*unit) && next && is_low(*next)) {
            out.append(text.substr(at, 12));
            at += 12;
            continue;
        }
        out += "\\ufffd";
        at += 6;
    }
    return out;
}

Result<std::string> read_top_level_text(std::string_view text, std::string_view key, std::size_t max_depth) {
    TopLevelTextReader reader(key, max_depth);
    KESTRINE_TRY(run(text, reader, max_depth));
    // An array or a plain value parses well too, so this can only be told after the run.
    if (!reader.top_is_object()) return fail("not a JSON object");
    return reader.take_found();
}

}  // namespace kestrine
