/*
 * Keeps one record per pair of session and driver, in a map that all copies of the store share
 * under one mutex. update_conv_id creates and counts records, get_conv_id and get_status read
 * them, and reset drops one so that the next update starts afresh. Readers hand back copies, so no
 * result points into the map after the lock is released.
 */
#include "commands/process_plugin/session.hpp"

namespace kestrine::process_plugin {

DriverSession::DriverSession(std::string driver_id, std::string cwd)
    : driver_id(std::move(driver_id)), cwd(std::move(cwd)), created(std::chrono::steady_clock::now()) {}

std::string SessionStore::key_of(const std::string& session, const std::string& driver_id) {
    return session + ":" + driver_id;
}

std::optional<std::string> SessionStore::get_conv_id(const std::string& session,
                                                     const std::string& driver_id) const {
    std::lock_guard lock(records_->mutex);
    auto it = records_->by_key.find(key_of(session, driver_id));
    if (it == records_->by_key.end()) return std::nullopt;
    return it->second.conv_id;
}

void SessionStore::update_conv_id(const std::string& session, const std::string& driver_id,
                                  const std::optional<std::string>& conv_id, const std::string& cwd) {
    std::lock_guard lock(records_->mutex);
    // try_emplace builds a record only for a new key, so the first folder and creation time stay.
    // Updates with /a and then /b leave cwd at /a and iterations at 2.
    auto it = records_->by_key.try_emplace(key_of(session, driver_id), driver_id, cwd).first;
    it->second.conv_id = conv_id;
    ++it->second.iterations;
}

void SessionStore::reset(const std::string& session, const std::string& driver_id) {
    std::lock_guard lock(records_->mutex);
    records_->by_key.erase(key_of(session, driver_id));
}

std::optional<Json> SessionStore::get_status(const std::string& session, const std::string& driver_id) const {
    std::lock_guard lock(records_->mutex);
    auto it = records_->by_key.find(key_of(session, driver_id));
    if (it == records_->by_key.end()) return std::nullopt;
    const DriverSession& record = it->second;
    // The cast drops the fraction: 2.9 seconds reads as 2.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - record.created);
    return Json{
        {"conv_id", json_or_null(record.conv_id)},
        {"cwd", record.cwd},
        {"driver_id", record.driver_id},
        {"elapsed_secs", elapsed.count()},
        {"iterations", record.iterations},
    };
}

}  // namespace kestrine::process_plugin
