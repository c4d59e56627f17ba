// Build-time check: every record of the embedded page table decompresses to
// exactly the bytes of its file, and every built file has a record.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/embedded_pages.hpp"

namespace fs = std::filesystem;

// Looks up each regular file under the given folder in the embedded table and compares the bytes,
// then compares the totals. Faults are counted rather than ending the run, so one run reports them
// all; the exit code is 1 for faults and 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pagecheck <built pages folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const auto& table = kestrine::embedded_pages();
    int faults = 0, files = 0;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        ++files;
        // Must match the key pagegen builds: js/app.js under root becomes "/js/app.js", with
        // forward slashes on every platform.
        std::string key = "/" + fs::relative(item.path(), root).generic_string();
        std::ifstream in(item.path(), std::ios::binary);
        std::ostringstream expected;
        expected << in.rdbuf();
        auto stored = table.lookup(key);
        if (!stored || *stored != expected.str()) {
            std::cerr << "pagecheck: record " << key << (stored ? " differs from its file\n" : " is missing\n");
            ++faults;
        }
    }
    // The loop starts from files, so a record without a file shows up only here, as 4 records for
    // 3 files.
    if (files != static_cast<int>(table.records().size())) {
        std::cerr << "pagecheck: " << table.records().size() << " records for " << files << " files\n";
        ++faults;
    }
    if (faults == 0) std::cout << "pagecheck: " << files << " records match their files\n";
    return faults == 0 ? 0 : 1;
}
