/*
 * Turns one step of a file drag into the JSON that is sent to the page.
 */
#include "platform/file_drop.hpp"

namespace kestrine {

namespace {

const char* step_name(FileDropStep step) {
    switch (step) {
        case FileDropStep::Enter: return "enter";
        case FileDropStep::Over: return "over";
        case FileDropStep::Drop: return "drop";
        case FileDropStep::Leave: return "leave";
    }
    // Reached only by a value outside the enum.
    return "leave";
}

}  // namespace

Json file_drop_payload(const FileDrop& drop) {
    Json payload{{"type", step_name(drop.step)}};
    // The other steps have no "paths" key at all, rather than an empty list.
    if (drop.step == FileDropStep::Enter || drop.step == FileDropStep::Drop) payload["paths"] = drop.paths;
    payload["position"] = {{"x", drop.x}, {"y", drop.y}};
    return payload;
}

}  // namespace kestrine
