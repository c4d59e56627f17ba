/*
 * Checks the store that keeps, for each pair of session and driver, the conversation id of the
 * latest run along with the folder, run count and elapsed time. The tests go only through update,
 * read and reset calls, so every expected value follows from the order of the updates. A read of
 * an absent record gives nullopt, which differs from a record whose id is empty.
 */
#include <gtest/gtest.h>

#include "commands/process_plugin/session.hpp"

using namespace kestrine;
using namespace kestrine::process_plugin;

namespace {

TEST(SessionStore, RecordLifecycle) {
    SessionStore store;
    EXPECT_EQ(store.get_conv_id("default", "claude"), std::nullopt);
    EXPECT_EQ(store.get_status("default", "claude"), std::nullopt);

    store.update_conv_id("default", "claude", "conv-1", "/first");
    store.update_conv_id("default", "claude", "conv-2", "/second");
    EXPECT_EQ(store.get_conv_id("default", "claude"), "conv-2");
    Json status = *store.get_status("default", "claude");
    EXPECT_EQ(status["cwd"], "/first") << "later runs keep the folder of the first";
    EXPECT_EQ(status["iterations"], 2);
    EXPECT_EQ(status["driver_id"], "claude");
    EXPECT_TRUE(status["elapsed_secs"].is_number_unsigned() || status["elapsed_secs"].is_number_integer());
    // The five are cwd, iterations, driver_id, elapsed_secs and conv_id; a field added to the
    // status fails here.
    EXPECT_EQ(status.size(), 5u);

    // Clearing the id keeps the record, so the count goes on from 2 to 3.
    store.update_conv_id("default", "claude", std::nullopt, "/third");
    EXPECT_EQ(store.get_conv_id("default", "claude"), std::nullopt) << "an unresolved run clears the id";
    EXPECT_TRUE((*store.get_status("default", "claude"))["conv_id"].is_null());
    EXPECT_EQ((*store.get_status("default", "claude"))["iterations"], 3);

    store.reset("default", "claude");
    EXPECT_EQ(store.get_status("default", "claude"), std::nullopt);
    // Resetting an absent record must do nothing, neither throw nor crash.
    store.reset("default", "claude");
}

TEST(SessionStore, KeysSeparateSessionsAndDriversAndCopiesShare) {
    SessionStore store;
    // Copied while still empty, so whatever the copy shows later comes from shared state.
    SessionStore copy = store;
    store.update_conv_id("default", "claude", "c", "/w");
    store.update_conv_id("default", "agy", "a", "/w");
    store.update_conv_id("other", "claude", "o", "/w");
    EXPECT_EQ(copy.get_conv_id("default", "claude"), "c");
    EXPECT_EQ(copy.get_conv_id("default", "agy"), "a");
    EXPECT_EQ(copy.get_conv_id("other", "claude"), "o");
    // Both halves occur in other keys, but never together.
    EXPECT_EQ(copy.get_conv_id("other", "agy"), std::nullopt);
    copy.reset("default", "claude");
    EXPECT_EQ(store.get_conv_id("default", "claude"), std::nullopt);
    EXPECT_EQ(store.get_conv_id("default", "agy"), "a");
}

}  // namespace
