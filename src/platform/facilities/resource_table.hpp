#pragma once
// Open file handles of the pages, by resource id. A handle belongs to the
// window that opened it; other windows do not see it.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrine {

class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    // The new resource id.
    long long add(const std::string& owner, std::shared_ptr<Resource> resource);
    // The resource if it exists, belongs to `owner` and is a T; otherwise nullptr.
    template <class T>
    std::shared_ptr<T> get(const std::string& owner, long long rid) const {
        return std::dynamic_pointer_cast<T>(find(owner, rid));
    }
    bool close(const std::string& owner, long long rid);

private:
    struct Entry {
        std::string owner;
        std::shared_ptr<Resource> resource;
    };
    std::shared_ptr<Resource> find(const std::string& owner, long long rid) const;

    mutable std::mutex mutex_;
    long long next_rid_ = 1;
    std::map<long long, Entry> entries_;
};

}  // namespace kestrine
