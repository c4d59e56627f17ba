/*
 * Turns the texts a page posts into calls, and the outcomes into reply texts. make_nonce and
 * bootstrap_source give the page's script a nonce, and the parsers compare it with what comes back
 * before they read any arguments. A single call without the right nonce is still returned, by name
 * and marked as unmatched, while a batch without it comes back empty. Failures travel as Result
 * errors, so callers must look at both the result and nonce_matched.
 */
#include "platform/gtk/ipc_message.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "gtk/ipc_bootstrap_js.hpp"

namespace kestrine::gtk {

namespace {

// Compares in time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
    // The length is no secret, as make_nonce always writes 32 digits.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Any differing bit stays set to the end: 'a' against 'c' is 0x61 ^ 0x63 = 0x02, and later
    // equal characters cannot clear it.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Result<Json> parse_object(std::string_view text, std::size_t max_depth) {
    auto value = KESTRINE_TRY(parse_json(text, max_depth));
    if (!value.is_object()) return fail("not a JSON object");
    return value;
}

// The envelope holds two texts: nothing in it needs to nest deeper than this.
constexpr std::size_t envelope_depth = 2;

// A caller without the nonce is refused by name only, so nothing else it sent is built.
Result<PostedCall> untrusted_call(std::string_view call_text) {
    // Only the command name is taken from the text. The returned call keeps nonce_matched false
    // and its arguments an empty object.
    auto name = read_top_level_text(call_text, "cmd");
    if (!name) return fail("Malformed IPC call: " + name.error());
    if (name.value().empty()) return fail("Malformed IPC call: no command name");
    PostedCall posted;
    posted.name = std::move(name.value());
    return posted;
}

}  // namespace

Result<std::string> make_nonce() {
    std::array<unsigned char, 16> bytes{};
    ssize_t got = getrandom(bytes.data(), bytes.size(), 0);
    if (got != static_cast<ssize_t>(bytes.size())) return fail(std::string("getrandom failed: ") + std::strerror(errno));
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        // High half first, so the byte 0xA7 becomes "a7" and 16 bytes give 32 digits.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string bootstrap_source(std::string_view label, std::string_view nonce) {
    // Written out as JSON, a quote or backslash in the label is escaped and cannot end the
    // script's string early. The newline before the closing brace keeps a line comment at the end
    // of the script from swallowing it.
    Json config{{"label", label}, {"nonce", nonce}};
    // A block scope keeps the binding out of the page's global scope.
    return "{\nconst __kestrineIpcConfig = " + dump_json(config) + ";\n" + std::string(ipc_bootstrap_js) + "\n}\n";
}

namespace {

// A call's name and arguments from its parsed object.
Result<PostedCall> read_call(Json& call) {
    PostedCall posted;
    // Set without a check here: both callers compare the nonce first and must go on doing so.
    posted.nonce_matched = true;
    auto name = call.find("cmd");
    if (name == call.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return fail("Malformed IPC call: no command name");
    posted.name = name->get<std::string>();
    auto args = call.find("args");
    // Missing and null arguments both leave the default empty object, so a command always gets an
    // object.
    if (args != call.end() && !args->is_null()) {
        if (!args->is_object()) return fail("Malformed IPC call: args must be an object");
        posted.args = std::move(*args);
    }
    return posted;
}

bool sent_nonce_matches(std::string_view sent_nonce, std::string_view nonce) {
    // An empty expected nonce matches nothing; otherwise an empty sent one would compare equal to
    // it.
    return !nonce.empty() && same_secret(sent_nonce, nonce);
}

bool nonce_matches(const Json& envelope, std::string_view nonce) {
    auto sent_nonce = envelope.find("nonce");
    return sent_nonce != envelope.end() && sent_nonce->is_string() &&
           sent_nonce_matches(sent_nonce->get_ref<const std::string&>(), nonce);
}

}  // namespace

Result<PostedCall> parse_posted_call(std::string_view text, std::string_view nonce) {
    auto envelope = parse_object(text, envelope_depth);
    if (!envelope) return fail("Malformed IPC message: " + envelope.error());
    const Json& outer = envelope.value();
    auto call_text = outer.find("call");
    if (call_text == outer.end() || !call_text->is_string()) return fail("Malformed IPC message: no call");
    // The nonce is checked before the inner text is parsed as a whole. That text is a plain string
    // in the envelope, so the envelope's depth limit does not count its nesting.
    if (!nonce_matches(outer, nonce)) return untrusted_call(call_text->get_ref<const std::string&>());

    auto call = parse_object(call_text->get_ref<const std::string&>(), max_json_depth);
    if (!call) return fail("Malformed IPC call: " + call.error());
    return read_call(call.value());
}

Result<PostedBatch> parse_posted_batch(std::string_view sent_nonce, std::string_view calls_text,
                                       std::string_view nonce) {
    PostedBatch batch;
    batch.nonce_matched = sent_nonce_matches(sent_nonce, nonce);
    // Not an error: the caller sees an empty batch with nonce_matched false.
    if (!batch.nonce_matched) return batch;
    // Each call may nest as deep as a call posted alone.
    auto calls = parse_json(calls_text, max_json_depth + 1);
    // The surrounding array costs one level, so the parser's limit was one higher. The message is
    // rewritten to name the limit that holds for a single call.
    if (!calls && calls.error().starts_with("JSON nested deeper"))
        return fail("Malformed IPC call: JSON nested deeper than " + std::to_string(max_json_depth) + " levels");
    if (!calls) return fail("Malformed IPC call: " + calls.error());
    if (!calls.value().is_array()) return fail("Malformed IPC message: calls must be an array");
    for (Json& call : calls.value()) {
        BatchedCall batched;
        // The id is taken out before the call is read, so a call that turns out malformed can
        // still be answered under it.
        if (call.is_object() && call.contains("id")) batched.id = std::move(call["id"]);
        // A bad entry spoils only itself: for [{"id":1,"cmd":"a"},{"cmd":"b"}] the first is read
        // as usual and the second is kept with a null id and this error.
        if (!batched.id.is_number() && !batched.id.is_string()) batched.call = fail("Malformed IPC call: no id");
        else if (!call.is_object()) batched.call = fail("Malformed IPC call: not a JSON object");
        else batched.call = read_call(call);
        batch.calls.push_back(std::move(batched));
    }
    return batch;
}

std::string answer_text(const Json& id, const Result<Json>& outcome) {
    if (outcome) return dump_json(Json{{"id", id}, {"ok", true}, {"value", outcome.value()}});
    return dump_json(Json{{"id", id}, {"ok", false}, {"error", outcome.error()}});
}

std::string reply_text(const Result<Json>& outcome) {
    if (outcome) return dump_json(Json{{"ok", true}, {"value", outcome.value()}});
    return dump_json(Json{{"ok", false}, {"error", outcome.error()}});
}

// The separator is part of the match, so a longer scheme that merely starts with the same word
// does not pass.
bool is_own_page_uri(std::string_view uri) { return uri.starts_with("kestrine://"); }

// -1 keeps the text on one line, and false leaves non-ASCII characters as UTF-8 instead of
// escaping them.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kestrine::gtk
