/*
 * Stores shared resources under ids counted up from 1, holding one mutex for each access to the
 * map and the counter.
 */
#include "platform/facilities/resource_table.hpp"

namespace kestrine {

long long ResourceTable::add(const std::string& owner, std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    long long rid = next_rid_++;
    entries_.emplace(rid, Entry{owner, std::move(resource)});
    return rid;
}

std::shared_ptr<Resource> ResourceTable::find(const std::string& owner, long long rid) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    // Another owner's id gets the same answer as an unknown one, so the caller cannot tell the two
    // apart.
    if (it == entries_.end() || it->second.owner != owner) return nullptr;
    return it->second.resource;
}

bool ResourceTable::close(const std::string& owner, long long rid) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.owner != owner) return false;
    entries_.erase(it);
    return true;
}

}  // namespace kestrine
