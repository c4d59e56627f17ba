/*
 * Plays three launches of one application inside a single process. The first acquire becomes the
 * instance; the second succeeds with an empty value, and its arguments and folder arrive in the
 * first one's callback. Releasing the first lets a third acquire become the instance.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;

namespace {

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst) {
    test_support::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // The promise carries the callback's data to the test. It can be set just once, so a second
    // activation would throw.
    std::promise<std::pair<std::vector<std::string>, std::string>> activated;
    auto first = SingleInstance::acquire("com.kestrine.test", {"kestrine"}, [&](auto args, auto cwd) {
        activated.set_value({std::move(args), std::move(cwd)});
    });
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value());

    // The non-ASCII argument checks that the text arrives unchanged.
    auto second = SingleInstance::acquire("com.kestrine.test", {"kestrine", "--again", "ünïcode"}, [](auto, auto) {});
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second.value()) << "the second launch must not become an instance";
    // `get` waits until the callback has run, so the comparisons below cannot come too early.
    auto [args, cwd] = activated.get_future().get();
    EXPECT_EQ(args, (std::vector<std::string>{"kestrine", "--again", "ünïcode"}));
    EXPECT_EQ(cwd, std::filesystem::current_path().string());

    // After a release (as before a relaunch) the next process is the instance.
    first.value()->release();
    auto third = SingleInstance::acquire("com.kestrine.test", {"kestrine"}, [](auto, auto) {});
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(third.value());
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
