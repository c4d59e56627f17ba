/*
 * Checks how the brand record is picked from several sources and how the locale preference is
 * stored. Each test lays out files in its own temporary folder. The brand tests compare the
 * returned JSON and the text on standard error, because a source that fails is reported only there
 * while loading goes on to a fallback. The locale tests look at the result of the call and at what
 * is left in the folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "commands/brand/brand.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;

namespace {

class BrandTest : public ::testing::Test {
protected:
    void write(const std::filesystem::path& relative, const std::string& content) {
        auto path = dir.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the content is flushed and the file closed before the code
        // under test reads it.
        std::ofstream(path) << content;
    }
    // The brand and the lines written on standard error.
    std::pair<Json, std::string> load(const BrandSources& sources) {
        ::testing::internal::CaptureStderr();
        // Copied out before the capture ends. Each capture must be ended before the next begins,
        // since gtest allows only one at a time.
        Json brand = load_brand(sources);
        return {brand, ::testing::internal::GetCapturedStderr()};
    }
    std::string path(const char* relative) { return (dir.path() / relative).string(); }

    test_support::TempDir dir;
};

// Holds the newline too, so comparing the whole log with it proves that nothing else was written.
const std::string fallback_line = "[Kestrine] 未发现品牌配置，使用核心默认品牌\n";

TEST_F(BrandTest, NothingFoundGivesTheDefaultWithOneLine) {
    // The sources are, in order, a brand file, a brand name, a folder of brands, and the base
    // folder whose .brands/brand.json is the shipped brand.
    auto [brand, log] = load({{}, {}, {}, dir.path()});
    EXPECT_EQ(brand, default_brand());
    EXPECT_EQ(log, fallback_line);
    EXPECT_EQ(brand["features"]["codingAgents"], false);
    EXPECT_EQ(brand.begin().key(), "app");  // keys reach the page sorted
}

TEST_F(BrandTest, ShippedBrandThatDoesNotParseFallsBackWithTwoLines) {
    write(".brands/brand.json", "{not json");
    auto [brand, log] = load({{}, {}, {}, dir.path()});
    EXPECT_EQ(brand, default_brand());
    // Only the start and the end are fixed; the parser's own message in between may change.
    EXPECT_TRUE(log.starts_with("[Kestrine] 品牌配置解析失败(\"" + path(".brands/brand.json") + "\"): "));
    EXPECT_TRUE(log.ends_with(fallback_line));
}

// Nesting that would overflow the stack while the record is built or copied.
TEST_F(BrandTest, ABrandNestedTooDeepIsRefusedWithTheDepthText) {
    // The brackets balance, so this is valid JSON and only the depth limit can refuse it: 100000
    // levels against 512.
    write(".brands/brand.json", std::string(100000, '[') + std::string(100000, ']'));
    auto [brand, log] = load({{}, {}, {}, dir.path()});
    EXPECT_EQ(brand, default_brand());
    EXPECT_TRUE(log.starts_with("[Kestrine] 品牌配置解析失败(\"" + path(".brands/brand.json") +
                                "\"): JSON nested deeper than 512 levels\n"))
        << log;
}

TEST_F(BrandTest, PrecedenceOfTheSources) {
    write(".brands/brand.json", R"({"brandId":"shipped"})");
    write("brands/acme/brand.json", R"({"brandId":"acme"})");
    // The repeated key and the unsorted order are deliberate: b ends as 3, and the result holds
    // just a, b and theme, with nothing added from the default or the shipped brand.
    write("file.json", R"({"theme":{"mode":"dark"},"b":1,"a":2,"b":3})");
    write("array.json", "[1, 2]");
    // A folder exists but cannot be read as a file, so it gives error 21, where a missing file
    // gives error 2.
    std::filesystem::create_directories(dir.path() / "folder.json");
    struct Case {
        const char* name;
        BrandSources sources;
        Json expected;
        std::string log_start;
    };
    const std::optional<std::string> none;
    // An override that cannot be read goes straight to the shipped brand. With missing.json and
    // acme both given, the result is "shipped", not "acme".
    const Case cases[] = {
        {"shipped brand", {none, none, none, dir.path()}, {{"brandId", "shipped"}}, "[Kestrine] 已加载品牌配置: "},
        {"brand file wins and is returned unmerged, last duplicate kept",
         {path("file.json"), "acme", path("brands"), dir.path()},
         {{"a", 2}, {"b", 3}, {"theme", {{"mode", "dark"}}}},
         "[Kestrine] (调试覆盖) 已加载品牌配置: \"" + path("file.json") + "\""},
        {"brand name with brands folder", {none, "acme", path("brands"), dir.path()}, {{"brandId", "acme"}},
         "[Kestrine] (调试覆盖) 已加载品牌配置: "},
        {"brand name alone is ignored", {none, "acme", none, dir.path()}, {{"brandId", "shipped"}},
         "[Kestrine] 已加载品牌配置: "},
        {"missing brand file falls to the shipped one, not to the brand name",
         {path("missing.json"), "acme", path("brands"), dir.path()}, {{"brandId", "shipped"}},
         "[Kestrine] (调试覆盖) 无法读取品牌配置(\"" + path("missing.json") + "\"): No such file or directory (os error 2)\n"},
        {"a folder as the brand file reports the read's own error", {path("folder.json"), none, none, dir.path()},
         {{"brandId", "shipped"}},
         "[Kestrine] (调试覆盖) 无法读取品牌配置(\"" + path("folder.json") + "\"): Is a directory (os error 21)\n"},
        {"an array is returned as it is", {path("array.json"), none, none, dir.path()}, Json::array({1, 2}),
         "[Kestrine] (调试覆盖) 已加载品牌配置: "},
    };
    for (const auto& c : cases) {
        auto [brand, log] = load(c.sources);
        EXPECT_EQ(brand, c.expected) << c.name;
        // Compared as a prefix, because a path or the shipped brand's own log line may follow.
        EXPECT_TRUE(log.starts_with(c.log_start)) << c.name << ": " << log;
    }
}

TEST_F(BrandTest, LocalePreferenceIsTwoBytesAndRefusesOtherCodes) {
    // The match is exact: upper case, a region suffix, an empty string and a trailing space are
    // all refused.
    for (const char* refused : {"ZH", "zh-CN", "", "fr", "en "}) {
        auto written = write_locale_pref(dir.path(), refused);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), std::string("unsupported locale: ") + refused);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ui-locale"));
    // Neither folder exists yet, so the write has to create both. The second write must replace
    // the first, not append to it.
    auto nested = dir.path() / "a" / "b";
    ASSERT_TRUE(write_locale_pref(nested, "zh").ok());
    ASSERT_TRUE(write_locale_pref(nested, "en").ok());
    // Read as raw bytes, so a trailing newline would show up as a third byte.
    std::ifstream in(nested / "ui-locale", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "en");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nested), {}), 1);  // no temporary left
    // Without a folder the write reports failure even for a supported locale.
    EXPECT_FALSE(write_locale_pref(std::nullopt, "en").ok());
}

// A writer killed before its rename leaves its temporary file; the next write removes those
// of processes that are gone, and old ones whose pid another process has since been given,
// and leaves a running writer's alone.
TEST_F(BrandTest, LocaleWritesRemoveTheTemporaryFilesOfKilledWriters) {
    // Larger than any pid the system hands out, so this writer counts as gone whatever the age of
    // its file.
    write(".ui-locale.999999999", "zh");
    write(".ui-locale.1", "zh");  // init runs for as long as the system does
    write(".ui-locale.notapid", "zh");
    // The parent process is alive during the test and its file is new, so it stands for a writer
    // still at work.
    write(".ui-locale." + std::to_string(::getppid()), "zh");
    // Pid 1 is alive as well, so only the age of one minute can mark this file as left over.
    std::filesystem::last_write_time(dir.path() / ".ui-locale.1",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    ASSERT_TRUE(write_locale_pref(dir.path(), "en").ok());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".ui-locale.999999999"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".ui-locale.1"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / (".ui-locale." + std::to_string(::getppid()))));
    // The suffix is not a number, so the file cannot be tied to a process and stays.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".ui-locale.notapid"));
}

}  // namespace
