/*
 * Reads a call's JSON arguments by name and type. Lookups go through find, which treats a JSON
 * null like an absent key. A reading that fails records an error text and yields a fallback, so
 * callers can read on; only the first error is kept. Callers must see failed() return true before
 * take_error, which dereferences the stored error, and must not use the fallbacks after a failure.
 */
#include "platform/facilities/op_args.hpp"

namespace kestrine {

// The reader points into the call's arguments without copying them, so the call must outlive it.
ArgReader::ArgReader(const CommandCall& call) : ArgReader(call.name, "", &call.args) {}

ArgReader::ArgReader(std::string command, std::string prefix, const Json* args)
    : command_(std::move(command)), prefix_(std::move(prefix)), args_(args) {}

const Json* ArgReader::find(std::string_view key) const {
    // Arguments that are no object behave as if every key were absent.
    if (!args_ || !args_->is_object()) return nullptr;
    auto it = args_->find(key);
    if (it == args_->end() || it->is_null()) return nullptr;
    return &*it;
}

bool ArgReader::has(std::string_view key) const { return find(key) != nullptr; }

bool ArgReader::require(std::string_view key) {
    if (has(key)) return true;
    missing(key);
    return false;
}

void ArgReader::missing(std::string_view key) {
    // Later errors are dropped, so the order in which an operation reads its arguments decides
    // which one is reported.
    if (error_) return;
    std::string name = prefix_ + std::string(key);
    error_ = "invalid args `" + name + "` for command `" + command_ + "`: missing required key " + name;
}

void ArgReader::invalid(std::string_view key, std::string_view expected) {
    if (error_) return;
    std::string name = prefix_ + std::string(key);
    error_ = "invalid args `" + name + "` for command `" + command_ + "`: expected " + std::string(expected);
}

std::string ArgReader::string(std::string_view key) {
    if (!require(key)) return {};
    // The key is present here, so the empty fallback means a wrong type, already recorded by
    // optional_string.
    return optional_string(key).value_or("");
}

std::optional<std::string> ArgReader::optional_string(std::string_view key) {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
        invalid(key, "a string");
        return std::nullopt;
    }
    return value->get<std::string>();
}

bool ArgReader::flag(std::string_view key, bool fallback) {
    // An explicit null gives the fallback without an error; a value of another type gives it with
    // one.
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) {
        invalid(key, "a boolean");
        return fallback;
    }
    return value->get<bool>();
}

double ArgReader::number(std::string_view key) {
    if (!require(key)) return 0;
    return optional_number(key).value_or(0);
}

std::optional<double> ArgReader::optional_number(std::string_view key) {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_number()) {
        invalid(key, "a number");
        return std::nullopt;
    }
    return value->get<double>();
}

long long ArgReader::integer(std::string_view key) {
    if (!require(key)) return 0;
    return integer_or(key, 0);
}

long long ArgReader::integer_or(std::string_view key, long long fallback) {
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_number_integer()) {
        invalid(key, "an integer");
        return fallback;
    }
    return value->get<long long>();
}

std::vector<std::string> ArgReader::strings(std::string_view key) {
    if (!require(key)) return {};
    const Json* value = find(key);
    std::vector<std::string> items;
    if (value->is_array()) {
        for (const auto& item : *value) {
            // Stopping early leaves items shorter than the array, which the size comparison
            // detects: ["a", 1] yields 1 item against 2. An empty array passes as 0 against 0.
            if (!item.is_string()) break;
            items.push_back(item.get<std::string>());
        }
        if (items.size() == value->size()) return items;
    }
    invalid(key, "an array of strings");
    return {};
}

std::vector<std::uint8_t> ArgReader::bytes(std::string_view key) {
    if (!require(key)) return {};
    const Json* value = find(key);
    std::vector<std::uint8_t> data;
    if (value->is_array()) {
        data.reserve(value->size());
        for (const auto& item : *value) {
            // The range is checked before narrowing, since 256 cast to a byte would silently
            // become 0.
            if (!item.is_number_integer() || item.get<long long>() < 0 || item.get<long long>() > 255) break;
            data.push_back(static_cast<std::uint8_t>(item.get<long long>()));
        }
        if (data.size() == value->size()) return data;
    }
    invalid(key, "an array of byte values");
    return {};
}

Json ArgReader::value(std::string_view key) const {
    const Json* value = find(key);
    return value ? *value : Json();
}

ArgReader ArgReader::nested(std::string_view key) {
    const Json* value = find(key);
    std::string prefix = prefix_ + std::string(key) + ".";
    if (value && !value->is_object()) {
        invalid(key, "an object");
        // The inner reader then finds nothing. The type error stays with this outer reader, while
        // the inner one collects its own, so both need checking.
        value = nullptr;
    }
    // Prefixes build up: key b nested in a reports its member c as a.b.c.
    return ArgReader(command_, std::move(prefix), value);
}

}  // namespace kestrine
