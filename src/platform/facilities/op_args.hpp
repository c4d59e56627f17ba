#pragma once
// Typed reading of a facility call's named arguments. Readers hand back a
// fallback value when an argument is bad or missing and keep the first such
// error, so an operation reads everything and then checks once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_call.hpp"
#include "platform/result.hpp"

namespace kestrine {

class ArgReader {
public:
    explicit ArgReader(const CommandCall& call);

    std::string string(std::string_view key);
    std::optional<std::string> optional_string(std::string_view key);
    bool flag(std::string_view key, bool fallback);
    double number(std::string_view key);
    std::optional<double> optional_number(std::string_view key);
    long long integer(std::string_view key);
    long long integer_or(std::string_view key, long long fallback);
    std::vector<std::string> strings(std::string_view key);
    std::vector<std::uint8_t> bytes(std::string_view key);
    // Any JSON value; null when absent.
    Json value(std::string_view key) const;
    // The arguments of a nested object (absent: an empty one), reported as "key.inner".
    ArgReader nested(std::string_view key);
    bool has(std::string_view key) const;
    // Records a missing-key error unless `key` is present.
    bool require(std::string_view key);

    // Records a failed check of `key` made by the caller.
    void invalid(std::string_view key, std::string_view expected);

    bool failed() const { return error_.has_value(); }
    Error take_error() { return Error{std::move(*error_)}; }

private:
    ArgReader(std::string command, std::string prefix, const Json* args);

    const Json* find(std::string_view key) const;  // nullptr when absent or null
    void missing(std::string_view key);

    std::string command_;
    std::string prefix_;
    const Json* args_;
    std::optional<std::string> error_;
};

}  // namespace kestrine
