/*
 * Reads one named argument of a command call as a given type, or returns an error text that names
 * the key and the command. The readers share one path: find looks the key up, then missing or
 * mismatch words the failure, both through invalid so that the texts have the same beginning.
 * Apart from the optional reader, which takes both as absent, a missing key and a JSON null are
 * different cases.
 */
#include "core/command_args.hpp"

#include "platform/nul_text.hpp"

namespace kestrine {

namespace {

// For key `port` of a command `open`, the text starts "invalid args `port` for command `open`: "
// and the cause follows.
Error invalid(const CommandCall& call, const std::string& key, const std::string& cause) {
    return fail("invalid args `" + key + "` for command `" + call.name + "`: " + cause);
}

Error missing(const CommandCall& call, const std::string& key) {
    return invalid(call, key, "command " + call.name + " missing required key " + key);
}

// How a JSON value is named in a type mismatch, e.g. `string "abc"` or `integer 70000`.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

// Shows scalar values but not the contents of arrays and objects, for example "invalid type:
// integer `5`, expected a string".
Error mismatch(const CommandCall& call, const std::string& key, const Json& value, const std::string& expected) {
    return invalid(call, key, "invalid type: " + describe(value) + ", expected " + expected);
}

// The result points into the call's own arguments, so it must not be used after they change or go
// away. Null means no such key, or arguments that are not an object; a key holding JSON null still
// gives a pointer.
const Json* find(const CommandCall& call, const std::string& key) {
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> arg_text(const CommandCall& call, const std::string& key) {
    const Json* value = find(call, key);
    if (!value) return missing(call, key);
    if (!value->is_string()) return mismatch(call, key, *value, "a string");
    return value->get<std::string>();
}

Result<std::string> arg_system_text(const CommandCall& call, const std::string& key) {
    auto text = arg_text(call, key);
    // The check runs only on a text that was read; an error from arg_text goes back to the caller
    // unchanged.
    if (text) KESTRINE_TRY(refuse_nul(text.value()));
    return text;
}

Result<std::optional<std::string>> arg_optional_text(const CommandCall& call, const std::string& key) {
    const Json* value = find(call, key);
    // Absence is a success with an empty optional, whereas a value of another type is still an
    // error.
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return mismatch(call, key, *value, "a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<bool> arg_bool(const CommandCall& call, const std::string& key) {
    const Json* value = find(call, key);
    if (!value) return missing(call, key);
    if (!value->is_boolean()) return mismatch(call, key, *value, "a boolean");
    return value->get<bool>();
}

Result<std::uint16_t> arg_u16(const CommandCall& call, const std::string& key) {
    const Json* value = find(call, key);
    if (!value) return missing(call, key);
    // This holds for signed and unsigned integers alike but not for floating point, so 80.0 is
    // refused as a wrong type although its value would fit.
    if (!value->is_number_integer()) return mismatch(call, key, *value, "u16");
    // JSON integers are stored signed or unsigned, and each is compared in its own type so that no
    // conversion alters it before the check. 70000 has the right type but fails here, giving
    // "invalid value" instead of "invalid type".
    if (value->is_number_unsigned() ? value->get<std::uint64_t>() > 65535
                                    : (value->get<std::int64_t>() < 0 || value->get<std::int64_t>() > 65535))
        return invalid(call, key, "invalid value: integer `" + value->dump() + "`, expected u16");
    // The range is already checked, so the narrowing loses nothing.
    return static_cast<std::uint16_t>(value->get<std::int64_t>());
}

// Accepts a value of any type, null included, and hands back a copy; only a missing key fails.
Result<Json> arg_json(const CommandCall& call, const std::string& key) {
    const Json* value = find(call, key);
    if (!value) return missing(call, key);
    return *value;
}

Result<Channel> arg_channel(const CommandCall& call, const std::string& key) {
    const Json* value = find(call, key);
    if (!value) return missing(call, key);
    // The lookup above serves to report a missing key separately and to supply the value for the
    // mismatch text; the channel itself comes from the call.
    auto channel = call.channel_arg(key);
    if (!channel) return mismatch(call, key, *value, "a channel");
    return *channel;
}

}  // namespace kestrine
