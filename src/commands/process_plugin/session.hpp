#pragma once
// Which tool conversation each caller session resumes, per driver. Kept only in
// memory: every start begins with an empty store.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/json.hpp"

namespace kestrine::process_plugin {

struct DriverSession {
    DriverSession(std::string driver_id, std::string cwd);

    std::string driver_id;
    std::string cwd;  // of the run that made the record
    std::optional<std::string> conv_id;
    std::chrono::steady_clock::time_point created;
    std::uint32_t iterations = 0;
};

// A shared handle: copies see the same records. Each operation holds the lock
// for its one step only.
class SessionStore {
public:
    std::optional<std::string> get_conv_id(const std::string& session, const std::string& driver_id) const;
    // Makes the record when missing, sets its conversation id (none clears it) and counts the run.
    void update_conv_id(const std::string& session, const std::string& driver_id,
                        const std::optional<std::string>& conv_id, const std::string& cwd);
    void reset(const std::string& session, const std::string& driver_id);
    std::optional<Json> get_status(const std::string& session, const std::string& driver_id) const;

private:
    struct Records {
        std::mutex mutex;
        std::unordered_map<std::string, DriverSession> by_key;
    };

    static std::string key_of(const std::string& session, const std::string& driver_id);

    std::shared_ptr<Records> records_ = std::make_shared<Records>();
};

}  // namespace kestrine::process_plugin
