/*
 * Checks that KESTRINE_TRY yields the value of a successful Result and otherwise returns the error
 * from the enclosing function at once. The step helpers log their names in a vector passed by
 * reference, and `joined` chains them, so a case can compare both the outcome and the steps that
 * ran. A second test passes a move-only value through the macro.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kestrine {
namespace {

// The name is logged before the step can fail, so a failing step still shows up in `ran`.
Result<std::string> text_step(std::vector<std::string>& ran, std::string name, bool ok) {
    ran.push_back(name);
    if (!ok) return fail(name + " failed");
    return name;
}

Result<void> check_step(std::vector<std::string>& ran, bool ok) {
    ran.push_back("check");
    if (!ok) return fail("check failed");
    return {};
}

// The middle step returns Result<void>, so the macro stands there as a plain statement, and its
// error has to carry over into a Result<std::string>.
Result<std::string> joined(std::vector<std::string>& ran, bool first_ok, bool check_ok, bool last_ok) {
    auto first = KESTRINE_TRY(text_step(ran, "first", first_ok));
    KESTRINE_TRY(check_step(ran, check_ok));
    auto last = KESTRINE_TRY(text_step(ran, "last", last_ok));
    return first + "+" + last;
}

TEST(ResultTry, YieldsEachValueAndStopsAtTheFirstError) {
    struct Case {
        bool first_ok, check_ok, last_ok;
        std::string outcome;
        std::vector<std::string> ran;
    };
    // With `check_ok` false, "first" succeeds, "check" fails and "last" is not run: the outcome is
    // "check failed" and `ran` holds first, check.
    const std::vector<Case> cases = {
        {true, true, true, "first+last", {"first", "check", "last"}},
        {false, true, true, "first failed", {"first"}},
        {true, false, true, "check failed", {"first", "check"}},
        {true, true, false, "last failed", {"first", "check", "last"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ran;
        auto result = joined(ran, c.first_ok, c.check_ok, c.last_ok);
        // A Result is true when it holds a value, so one string comparison covers success and
        // failure.
        EXPECT_EQ(result ? result.value() : result.error(), c.outcome);
        EXPECT_EQ(ran, c.ran);
    }
}

Result<int> unboxed(Result<std::unique_ptr<int>> boxed) {
    // `boxed` is a named parameter and so an lvalue; without `std::move` the macro would be handed
    // something that cannot be copied.
    auto value = KESTRINE_TRY(std::move(boxed));
    return *value;
}

TEST(ResultTry, MovesAValueThatCannotBeCopied) {
    EXPECT_EQ(unboxed(std::make_unique<int>(7)).value(), 7);
    EXPECT_EQ(unboxed(fail("no box")).error(), "no box");
}

}  // namespace
}  // namespace kestrine
