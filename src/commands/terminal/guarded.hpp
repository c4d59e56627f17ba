#pragma once
// A value behind a mutex that turns unusable when a holder leaves by an
// exception, so no later holder works on half-changed data.

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrine::terminal {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    class Access {
    public:
        Access(Access&&) noexcept = default;
        ~Access() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_ = true;
        }
        bool usable() const { return !owner_->broken_; }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Guarded;
        Access(Guarded& owner, std::unique_lock<std::mutex> lock) : owner_(&owner), lock_(std::move(lock)) {}

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_ = std::uncaught_exceptions();
    };

    Access lock() { return Access(*this, std::unique_lock(mutex_)); }
    // Nothing when another holder has it.
    std::optional<Access> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Access(*this, std::move(lock));
    }

private:
    std::mutex mutex_;
    bool broken_ = false;  // guarded by mutex_
    T value_{};
};

}  // namespace kestrine::terminal
