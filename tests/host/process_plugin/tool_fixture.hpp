#pragma once
// Fake coding-agent tools on a temporary PATH, with a temporary HOME; the
// environment the drivers read is put back when the test ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kestrine::test_support {

// Saves the named variables and restores them when dropped.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// An executable /bin/sh script. PATH holds only the fake tools, so scripts
// name every other program by its absolute path.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

class FakeToolsTest : public ::testing::Test {
public:
    FakeToolsTest() {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(work());
        ::setenv("PATH", bin().c_str(), 1);
        ::setenv("HOME", home().c_str(), 1);
        ::unsetenv("OPENAI_API_KEY");
    }

    std::filesystem::path bin() const { return root_.path() / "bin"; }
    std::filesystem::path home() const { return root_.path() / "home"; }
    std::filesystem::path work() const { return root_.path() / "work"; }
    std::filesystem::path scratch(const std::string& name) const { return root_.path() / name; }

    void tool(const std::string& name, const std::string& body) { write_script(bin() / name, body); }
    void in_home(const std::string& relative, const std::string& content = "") {
        write_file(home() / relative, content);
    }
    void folder_in_home(const std::string& relative) { std::filesystem::create_directories(home() / relative); }

private:
    ScopedEnv env_{"PATH", "HOME", "OPENAI_API_KEY"};
    TempDir root_;
};

}  // namespace kestrine::test_support
