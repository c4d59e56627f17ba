#pragma once
// Managed state by type: each item is registered once and lives for the process.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace kestrine {

class StateRegistry {
public:
    // Registers `value` under its type. A type already registered keeps its first value.
    template <class T>
    bool manage(T value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = items_.try_emplace(std::type_index(typeid(T)));
        if (inserted) it->second = std::make_shared<T>(std::move(value));
        return inserted;
    }

    // Constructs an item of type T in place (for types that cannot move, such
    // as those holding a mutex). A type already registered keeps its first value.
    template <class T, class... Args>
    bool emplace(Args&&... args) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = items_.try_emplace(std::type_index(typeid(T)));
        if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
        return inserted;
    }

    // The registered item of type T, or nullptr.
    template <class T>
    T* get() const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace kestrine
