// Unpacking the gateway and Python runtimes: when it happens, what it leaves,
// and what it refuses.

#include "commands/gateway/bundle.hpp"

#include <sys/stat.h>

#include "gateway_fixture.hpp"

using namespace kestrine;
using namespace kestrine::gateway_test;

namespace {

std::vector<TarEntry> gateway_entries(const std::string& build_id) {
    return {file_entry("gateway-build-id.txt", build_id), {"./", "", TarEntry::Kind::Directory, 0755},
            file_entry("./src/gateway/start.ts", "console.log('start');\n"),
            file_entry("./node_modules/tsx/dist/cli.mjs", "#!/bin/sh\n", 0755)};
}

std::vector<TarEntry> python_entries(int executable_mode = 0755) {
    return {{"python/", "", TarEntry::Kind::Directory, 0755},
            file_entry("python/base/bin/python3", "#!/bin/sh\nexec python3 \"$@\"\n", executable_mode),
            file_entry("python/lib/os.py", "")};
}

class RuntimeUnpacking : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directories(resources);
        ship_gateway(gateway_entries("build-1\n"));
        write_tar_gz(resources / "python-runtime.tar.gz", python_entries());
    }
    void ship_gateway(const std::vector<TarEntry>& entries) { write_tar_gz(resources / "gateway-bundle.tar.gz", entries); }
    Result<fs::path> setup_gateway() { return gateway::setup_gateway_runtime(resources, data, "1.7.2"); }
    Result<fs::path> setup_python() { return gateway::setup_python_runtime(resources, data, "1.7.2"); }
    // A file of our own in the gateway directory: it survives only when nothing is unpacked.
    void leave_sentinel() { write_file(data / "gateway" / "sentinel", "kept"); }
    bool sentinel_kept() const { return fs::exists(data / "gateway" / "sentinel"); }

    test_support::TempDir root;
    fs::path resources = root.path() / "resources";
    fs::path data = root.path() / "data";
    StderrCapture diagnostics;
};

TEST_F(RuntimeUnpacking, FirstStartUnpacksBothRuntimesAndMarksThem) {
    auto gateway_dir = setup_gateway();
    ASSERT_TRUE(gateway_dir) << gateway_dir.error();
    EXPECT_EQ(gateway_dir.value(), data / "gateway");
    EXPECT_EQ(read_file(data / "gateway" / ".version"), "1.7.2");
    EXPECT_EQ(read_file(data / "gateway" / "gateway-build-id.txt"), "build-1\n");
    EXPECT_TRUE(fs::is_regular_file(data / "gateway" / "src" / "gateway" / "start.ts"));
    EXPECT_TRUE(diagnostics.has("[Gateway] Gateway script not found, need extraction"));
    EXPECT_TRUE(diagnostics.has("[Gateway] Extraction complete"));

    auto python_home = setup_python();
    ASSERT_TRUE(python_home) << python_home.error();
    EXPECT_EQ(python_home.value(), data);
    EXPECT_EQ(read_file(data / "python" / ".kestrine-runtime-version"), "1.7.2");
    auto mode = fs::status(data / "python" / "base" / "bin" / "python3").permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(data / ".python-runtime-extracting"));
}

TEST_F(RuntimeUnpacking, UnchangedRuntimesAreLeftAlone) {
    ASSERT_TRUE(setup_gateway());
    ASSERT_TRUE(setup_python());
    leave_sentinel();
    write_file(data / "python" / "sentinel", "kept");
    // A marker with a line end still counts as current.
    write_file(data / "gateway" / ".version", "1.7.2\n");

    ASSERT_TRUE(setup_gateway());
    ASSERT_TRUE(setup_python());
    EXPECT_TRUE(sentinel_kept());
    EXPECT_TRUE(fs::exists(data / "python" / "sentinel"));
    EXPECT_TRUE(diagnostics.has("[Gateway] Gateway up-to-date (app=1.7.2, build_id=build-1)"));
    EXPECT_TRUE(diagnostics.has("[Gateway] Python runtime up-to-date (app=1.7.2)"));
}

struct StaleCase {
    std::string name;
    std::function<void(RuntimeUnpacking&)> change;
    std::string reason;
};

void PrintTo(const StaleCase& stale, std::ostream* out) { *out << stale.name; }

class StaleGateway : public RuntimeUnpacking, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleGateway, IsUnpackedAgain) {
    ASSERT_TRUE(setup_gateway());
    leave_sentinel();
    GetParam().change(*this);
    auto again = setup_gateway();
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(sentinel_kept());
    EXPECT_EQ(read_file(data / "gateway" / ".version"), "1.7.2");
    EXPECT_TRUE(diagnostics.has(GetParam().reason)) << diagnostics.text();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StaleGateway,
    ::testing::Values(
        StaleCase{"NewBuildId", [](RuntimeUnpacking& t) { t.ship_gateway(gateway_entries(" build-2 ")); },
                  "[Gateway] Gateway build ID changed: cached='build-1', new='build-2', re-extracting"},
        StaleCase{"OtherAppVersion",
                  [](RuntimeUnpacking& t) { write_file(t.data / "gateway" / ".version", "1.6.0"); },
                  "[Gateway] App version mismatch: cached=1.6.0, app=1.7.2, re-extracting"},
        StaleCase{"NoMarker", [](RuntimeUnpacking& t) { fs::remove(t.data / "gateway" / ".version"); },
                  "[Gateway] No version marker found, re-extracting"},
        StaleCase{"EntryScriptDeleted",
                  [](RuntimeUnpacking& t) { fs::remove(t.data / "gateway" / "src" / "gateway" / "start.ts"); },
                  "[Gateway] Gateway script not found, need extraction"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RuntimeUnpacking, AnArchiveWithoutBuildIdNeverForcesUnpacking) {
    auto entries = gateway_entries("unused");
    entries.erase(entries.begin());
    ship_gateway(entries);
    ASSERT_TRUE(setup_gateway());
    leave_sentinel();
    ASSERT_TRUE(setup_gateway());
    EXPECT_TRUE(sentinel_kept());
    EXPECT_TRUE(diagnostics.has("[Gateway] Gateway up-to-date (app=1.7.2, build_id=)"));
}

TEST_F(RuntimeUnpacking, ANewBuildIdLeavesThePythonRuntimeAlone) {
    ASSERT_TRUE(setup_gateway());
    ASSERT_TRUE(setup_python());
    write_file(data / "python" / "sentinel", "kept");
    ship_gateway(gateway_entries("build-2"));
    ASSERT_TRUE(setup_gateway());
    ASSERT_TRUE(setup_python());
    EXPECT_TRUE(fs::exists(data / "python" / "sentinel"));
}

TEST_F(RuntimeUnpacking, BuildIdIsReadUntrimmedAndEmptyWhenUnreadable) {
    EXPECT_EQ(gateway::extract_build_id_from_bundle(resources), "build-1\n");
    write_file(resources / "gateway-bundle.tar.gz", "not an archive");
    EXPECT_EQ(gateway::extract_build_id_from_bundle(resources), "");
    EXPECT_EQ(gateway::extract_build_id_from_bundle(root.path() / "nowhere"), "");
}

TEST_F(RuntimeUnpacking, PythonExecutableWithoutExecuteBitsIsMadeExecutable) {
    write_tar_gz(resources / "python-runtime.tar.gz", python_entries(0644));
    ASSERT_TRUE(setup_python());
    auto mode = fs::status(data / "python" / "base" / "bin" / "python3").permissions();
    EXPECT_EQ(mode & fs::perms::all, static_cast<fs::perms>(0755));
}

TEST_F(RuntimeUnpacking, PythonArchiveIsRequiredOnEveryStart) {
    ASSERT_TRUE(setup_python());
    fs::remove(resources / "python-runtime.tar.gz");
    auto outcome = setup_python();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Bundled macOS Python runtime not found: " +
                                   quoted_form((resources / "python-runtime.tar.gz").string()));
}

TEST_F(RuntimeUnpacking, PythonArchiveWithAnotherTopFolderIsRefusedAndLeavesNoStaging) {
    write_tar_gz(resources / "python-runtime.tar.gz", {file_entry("runtime/base/bin/python3", "", 0755)});
    auto outcome = setup_python();
    ASSERT_FALSE(outcome);
    fs::path expected = data / ".python-runtime-extracting" / "python" / "base" / "bin" / "python3";
    EXPECT_EQ(outcome.error(), "Bundled Python archive has an invalid layout; missing " + quoted_form(expected.string()));
    EXPECT_FALSE(fs::exists(data / ".python-runtime-extracting"));
    EXPECT_FALSE(fs::exists(data / "python"));
}

TEST_F(RuntimeUnpacking, LeftoverStagingFolderIsClearedFirst) {
    write_file(data / ".python-runtime-extracting" / "python" / "stale", "old");
    ASSERT_TRUE(setup_python());
    EXPECT_FALSE(fs::exists(data / "python" / "stale"));
    EXPECT_FALSE(fs::exists(data / ".python-runtime-extracting"));
}

TEST_F(RuntimeUnpacking, MissingGatewayArchiveIsReported) {
    fs::remove(resources / "gateway-bundle.tar.gz");
    auto outcome = setup_gateway();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
              "gateway-bundle.tar.gz not found: " + quoted_form((resources / "gateway-bundle.tar.gz").string()));
}

TEST_F(RuntimeUnpacking, DamagedArchiveIsAnExtractionErrorAndNotMarked) {
    auto archive = resources / "gateway-bundle.tar.gz";
    std::string bytes = read_file(archive);
    write_file(archive, bytes.substr(0, bytes.size() / 2));
    auto outcome = setup_gateway();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("Failed to extract tar.gz: ")) << outcome.error();
    EXPECT_FALSE(fs::exists(data / "gateway" / ".version"));
}

TEST_F(RuntimeUnpacking, UncompressedTarIsRefused) {
    auto archive = resources / "gateway-bundle.tar.gz";
    struct archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    archive_write_open_filename(out, archive.c_str());
    archive_write_close(out);
    archive_write_free(out);
    auto outcome = gateway::extract_gateway_bundle(archive, data);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("Failed to extract tar.gz: ")) << outcome.error();
}

TEST_F(RuntimeUnpacking, UnreadableArchiveIsAnOpeningError) {
    fs::create_directories(data);
    auto outcome = gateway::extract_gateway_bundle(root.path() / "missing.tar.gz", data);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Failed to open gateway-bundle.tar.gz: No such file or directory (os error 2)");
}

struct HostileCase {
    std::string name;
    std::vector<TarEntry> entries;
    std::string escaped;  // a path outside the target that must not appear
    std::string reason;   // part of the error text
};

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, IsRefusedWithoutWritingOutside) {
    test_support::TempDir root;
    fs::path target = root.path() / "target";
    fs::create_directories(target);
    fs::create_directories(root.path() / "outside");
    fs::path archive = root.path() / "hostile.tar.gz";
    write_tar_gz(archive, GetParam().entries);
    StderrCapture diagnostics;

    auto outcome = gateway::extract_gateway_bundle(archive, target);

    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("Failed to extract tar.gz: ")) << outcome.error();
    EXPECT_NE(outcome.error().find(GetParam().reason), std::string::npos) << outcome.error();
    EXPECT_FALSE(fs::exists(root.path() / GetParam().escaped));
    EXPECT_FALSE(diagnostics.has("[Gateway] Extraction complete"));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HostileArchive,
    ::testing::Values(
        HostileCase{"ParentFolder", {file_entry("../outside/evil", "x")}, "outside/evil",
                    "entry \"../outside/evil\" leaves the target folder"},
        HostileCase{"ParentInTheMiddle", {file_entry("./a/../../outside/evil", "x")}, "outside/evil",
                    "leaves the target folder"},
        HostileCase{"Absolute", {file_entry("/tmp/kestrine-gateway-test-absolute-entry", "x")},
                    "/tmp/kestrine-gateway-test-absolute-entry", "has an absolute path"},
        HostileCase{"ThroughSymlink",
                    {{"link", "../outside", TarEntry::Kind::Symlink}, file_entry("link/evil", "x")},
                    "outside/evil", "symlink"},
        HostileCase{"HardlinkOutside", {{"innocent", "../outside/victim", TarEntry::Kind::Hardlink}},
                    "target/innocent", "entry \"../outside/victim\" leaves the target folder"},
        HostileCase{"Fifo", {{"pipe", "", TarEntry::Kind::Fifo}}, "target/pipe",
                    "entry \"pipe\" is not a file, folder or link"},
        HostileCase{"CharacterDevice", {{"null", "", TarEntry::Kind::CharDevice, 0666}}, "target/null",
                    "entry \"null\" is not a file, folder or link"},
        HostileCase{"BlockDevice", {{"disk", "", TarEntry::Kind::BlockDevice, 0666}}, "target/disk",
                    "entry \"disk\" is not a file, folder or link"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
