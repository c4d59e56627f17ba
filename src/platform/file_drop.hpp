#pragma once
// Files dragged onto a window's web view from outside the application. A
// desktop backend that can read their absolute paths sends each step of such
// a drag to the page of that window as the host event `file_drop_event`;
// drags that start inside the application stay with the web view.

#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace kestrine {

inline constexpr std::string_view file_drop_event = "webview:drag-drop";

enum class FileDropStep { Enter, Over, Drop, Leave };

struct FileDrop {
    FileDropStep step = FileDropStep::Enter;
    std::vector<std::string> paths;  // absolute paths; sent with enter and drop
    double x = 0;                    // logical pixels in the web view
    double y = 0;
};

// {"type": "enter"|"over"|"drop"|"leave", "paths": [...] (enter and drop), "position": {"x", "y"}}
Json file_drop_payload(const FileDrop& drop);

}  // namespace kestrine
