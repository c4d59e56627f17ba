#pragma once
// Which host events each window's page listens to. Read from any thread by
// the backends when they deliver an event.

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kestrine {

class EventListeners {
public:
    void listen(const std::string& label, const std::string& event);
    void unlisten(const std::string& label, const std::string& event);
    bool listens(const std::string& label, const std::string& event) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> events_by_window_;
};

}  // namespace kestrine
