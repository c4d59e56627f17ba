// Memory of a process and its WebKit helpers. VmRSS counts shared pages in every process,
// so private memory and PSS are read beside it from smaps_rollup.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_ipc.hpp"

namespace kestrine::bench {

namespace {

// A path that cannot be opened gives an empty string, so a process that exits during the scan
// reads as empty text instead of raising an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The process name stands in parentheses and may itself hold spaces or parentheses, so parsing
// starts after the last one: "42 (a) b) S 7" gives 7. Empty text gives -1.
long parent_of(const std::string& stat) {
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    char state = 0;
    long parent = -1;
    std::sscanf(stat.c_str() + close_paren + 1, " %c %ld", &state, &parent);
    return parent;
}

// Adds the Rss, Pss and Private_Dirty lines (in KiB) of one process.
void add_rollup(long pid, Footprint& kib) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        // The colon keeps out longer keys such as Pss_Anon. atol skips the padding after the label
        // and stops before "kB".
        if (line.starts_with("Rss:")) kib.rss_mib += std::atol(line.c_str() + 4);
        else if (line.starts_with("Pss:")) kib.pss_mib += std::atol(line.c_str() + 4);
        else if (line.starts_with("Private_Dirty:")) kib.private_mib += std::atol(line.c_str() + 14);
    }
}

// One pass over /proc maps parents to children, then a walk from `root` visits every descendant.
// Helpers started through an intermediate process are therefore found too; `root` itself is not in
// the result.
std::vector<long> webkit_descendants(long root) {
    std::multimap<long, long> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that has vanished gets parent -1, a key the walk from a real pid never
        // reaches.
        children.emplace(parent_of(read_file(entry.path() / "stat")), std::stol(name));
    }
    std::vector<long> found;
    std::vector<long> frontier{root};
    while (!frontier.empty()) {
        long pid = frontier.back();
        frontier.pop_back();
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) {
            frontier.push_back(it->second);
            // The kernel cuts comm to 15 characters, so WebKitWebProcess reads as
            // "WebKitWebProces"; a prefix test still matches.
            if (read_file("/proc/" + std::to_string(it->second) + "/comm").starts_with("WebKit"))
                found.push_back(it->second);
        }
    }
    return found;
}

}  // namespace

Footprint footprint_with_webkit_children(long root) {
    Footprint total;
    std::vector<long> pids{root};
    for (long pid : webkit_descendants(root)) pids.push_back(pid);
    for (long pid : pids) {
        // Despite the field names, this one holds KiB until the division below: 51200 becomes 50
        // MiB.
        Footprint kib;
        add_rollup(pid, kib);
        std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        total.rss_mib += kib.rss_mib / 1024;
        total.pss_mib += kib.pss_mib / 1024;
        total.private_mib += kib.private_mib / 1024;
        total.processes.push_back({name, kib.private_mib / 1024});
    }
    return total;
}

}  // namespace kestrine::bench
