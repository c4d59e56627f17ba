/*
 * Delivers a call's answer and reads channel arguments from its JSON.
 */
#include "platform/command_call.hpp"

#include <mutex>

namespace kestrine {

void Reply::send(Result<Json> outcome) const {
    // A default-constructed Reply has no state, so sending does nothing.
    if (!state_) return;
    // Copies share the flag, so one answer counts across all of them.
    std::call_once(state_->once, [&] { state_->sender(std::move(outcome)); });
}

std::optional<Channel> CommandCall::channel_arg(const std::string& key) const {
    auto it = args.find(key);
    if (it == args.end() || !it->is_object()) return std::nullopt;
    auto id = it->find("__channel");
    if (id == it->end() || !id->is_number_integer()) return std::nullopt;
    return Channel(sink, id->get<long long>());
}

}  // namespace kestrine
