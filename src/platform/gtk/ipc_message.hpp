#pragma once
// The text formats of the page-to-host command channel, apart from WebKit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace kestrine::gtk {

// 128 bits from the kernel's CSPRNG as 32 hex digits; a new one for every web view.
Result<std::string> make_nonce();

// The top-frame script with the window label and nonce bound as JSON values.
std::string bootstrap_source(std::string_view label, std::string_view nonce);

struct PostedCall {
    bool nonce_matched = false;
    std::string name;
    Json args = Json::object();
};

// Reads what a frame posted: {"nonce": "...", "call": "{\"cmd\":...,\"args\":{...}}"}.
// A missing or wrong nonce is not an error here: the call is marked untrusted.
Result<PostedCall> parse_posted_call(std::string_view text, std::string_view nonce);

// One call of a batch: the page's id for it (a number or a text, echoed in the
// answer; null when it gave none) and the call, or why it cannot be read.
struct BatchedCall {
    Json id;
    Result<PostedCall> call = fail("Malformed IPC call: no id");
};

struct PostedBatch {
    bool nonce_matched = false;
    std::vector<BatchedCall> calls;  // empty unless the nonce matched: nothing is read for a stranger
};

// Reads a batch, posted as an object of two texts: the nonce the frame sent and its calls,
// "[{\"id\":1,\"cmd\":...,\"args\":{...}}, ...]". An error when the calls do not parse.
Result<PostedBatch> parse_posted_batch(std::string_view sent_nonce, std::string_view calls_text,
                                       std::string_view nonce);

// {"ok":true,"value":...} or {"ok":false,"error":"..."}
std::string reply_text(const Result<Json>& outcome);
// The answer to a call of a batch: {"id":...,"ok":true,"value":...} or {"id":...,"ok":false,"error":"..."}
std::string answer_text(const Json& id, const Result<Json>& outcome);

// Pages served by the page service live on the application's own scheme.
bool is_own_page_uri(std::string_view uri);

// JSON text that never throws: invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const Json& value);

}  // namespace kestrine::gtk
