/*
 * Parses JSON text into a value while watching its structure as the parser reports it.
 * StrictBuilder receives each parse event, does its own bookkeeping for depth and keys, and passes
 * the event on to the library's own builder, which fills the result. Returning false from an event
 * stops the parse, and the stored problem text becomes the error.
 */
#include "commands/updater/strict_json.hpp"

#include <set>
#include <vector>

namespace kestrine::updater {

namespace {

constexpr std::size_t max_depth = 64;

// One builder serves one parse: depth, key sets and problem text are never reset.
class StrictBuilder final : public nlohmann::json_sax<Json> {
public:
    // The false turns off the library builder's exceptions; errors travel through return values
    // instead.
    explicit StrictBuilder(Json& result) : builder_(result, false) {}

    bool null() override { return builder_.null(); }
    bool boolean(bool value) override { return builder_.boolean(value); }
    bool number_integer(number_integer_t value) override { return builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override { return builder_.number_float(value, text); }
    bool string(string_t& value) override { return builder_.string(value); }
    bool binary(binary_t& value) override { return builder_.binary(value); }
    bool start_object(std::size_t size) override {
        keys_.emplace_back();
        return open() && builder_.start_object(size);
    }
    bool key(string_t& value) override {
        // Each open object has its own set, so `{"a":{"a":1}}` is fine while `{"a":1,"a":2}` sets
        // the flag. Parsing goes on, and the caller decides what a repeated key means.
        if (!keys_.back().insert(value).second) duplicate_key_ = true;
        return builder_.key(value);
    }
    bool end_object() override {
        keys_.pop_back();
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) override { return open() && builder_.start_array(size); }
    bool end_array() override {
        --depth_;
        return builder_.end_array();
    }
    // The library's message is dropped because it can quote the input.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        if (problem_.empty()) problem_ = "syntax error at byte " + std::to_string(position);
        return false;
    }

    const std::string& problem() const { return problem_; }
    bool duplicate_key() const { return duplicate_key_; }

private:
    // Objects and arrays share one count: `[[{}]]` reaches depth 3. Level 64 is accepted and level
    // 65 ends the parse.
    bool open() { return ++depth_ <= max_depth || refuse("nested deeper than " + std::to_string(max_depth) + " levels"); }
    bool refuse(std::string text) {
        problem_ = std::move(text);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::vector<std::set<std::string>> keys_;
    std::size_t depth_ = 0;
    std::string problem_;
    bool duplicate_key_ = false;
};

}  // namespace

// The builder writes straight into `fetched.value`, which may be partly filled after a failure;
// that is why only the error is returned then.
Result<FetchedJson> parse_fetched_json(std::string_view text) {
    FetchedJson fetched;
    StrictBuilder builder(fetched.value);
    bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!parsed) return fail(builder.problem().empty() ? std::string("not valid JSON") : builder.problem());
    fetched.duplicate_key = builder.duplicate_key();
    return fetched;
}

}  // namespace kestrine::updater
