#pragma once
// Failures as values: a Result holds either a value or one human-readable error text.

#include <string>
#include <utility>
#include <variant>

namespace kestrine {

struct Error {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const std::string& error() const { return std::get<Error>(state_).text; }
    Error take_error() { return std::get<Error>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    Error take_error() { return Error{std::move(error_)}; }

private:
    std::string error_;
    bool failed_ = false;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

}  // namespace kestrine

namespace kestrine::detail {

template <class T>
T try_value(Result<T>&& result) {
    return std::move(result).value();
}
inline void try_value(Result<void>&&) {}

}  // namespace kestrine::detail

// Early return of the error of a Result-valued expression. As an expression it
// yields the value (a GCC/Clang statement expression):
//     auto cwd = KESTRINE_TRY(arg_text(call, "cwd"));
// and as a statement it only checks: KESTRINE_TRY(require_main_window(call));
#define KESTRINE_TRY(...)                                                   \
    ({                                                                      \
        auto kestrine_try_result_ = (__VA_ARGS__);                          \
        if (!kestrine_try_result_) return kestrine_try_result_.take_error(); \
        ::kestrine::detail::try_value(std::move(kestrine_try_result_));     \
    })
