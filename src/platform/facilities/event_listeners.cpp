/*
 * Keeps a set of event names per window label. Each method holds the one mutex for its whole body,
 * so a lookup from another thread sees a change either entirely or not at all.
 */
#include "platform/facilities/event_listeners.hpp"

namespace kestrine {

void EventListeners::listen(const std::string& label, const std::string& event) {
    std::lock_guard lock(mutex_);
    events_by_window_[label].insert(event);
}

void EventListeners::unlisten(const std::string& label, const std::string& event) {
    std::lock_guard lock(mutex_);
    auto window = events_by_window_.find(label);
    if (window == events_by_window_.end()) return;
    window->second.erase(event);
    // A label without events keeps no entry.
    if (window->second.empty()) events_by_window_.erase(window);
}

bool EventListeners::listens(const std::string& label, const std::string& event) const {
    std::lock_guard lock(mutex_);
    auto window = events_by_window_.find(label);
    return window != events_by_window_.end() && window->second.count(event) != 0;
}

}  // namespace kestrine
