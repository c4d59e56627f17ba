// The same Git behaviour on every machine: no user or system configuration,
// a fixed identity, and "main" as the first branch.

#include <gtest/gtest.h>

#include "git_fixture.hpp"
#include "platform/process/child_process.hpp"

namespace {

class GitTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        kestrine::process::ignore_sigpipe();
        kestrine::test_support::write_file(config_.path() / "gitconfig",
                                           "[user]\n\tname = Test Author\n\temail = author@example.com\n"
                                           "[init]\n\tdefaultBranch = main\n");
        ::setenv("GIT_CONFIG_GLOBAL", (config_.path() / "gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("HOME", config_.path().c_str(), 1);
        for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_SSH_COMMAND"}) ::unsetenv(name);
    }

private:
    kestrine::test_support::TempDir config_;
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new GitTestEnvironment);

}  // namespace
