#pragma once
// Dialogs and the opener: desktop facilities whose form varies by backend.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kestrine {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenDialogOptions {
    std::string title;
    std::string default_path;
    bool directory = false;
    bool multiple = false;
    std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
    std::string title;
    std::string default_path;
    std::vector<FileFilter> filters;
};

struct MessageDialogOptions {
    std::string title;
    std::string message;
    std::string kind = "info";  // "info", "warning", "error"
    std::string ok_label;
    std::string cancel_label;    // empty: a single button
};

// Each call runs on the user-interface thread and answers once through its callback.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The picked paths; empty when cancelled.
    virtual void open(const OpenDialogOptions& options,
                      std::function<void(std::vector<std::string>)> done) = 0;
    // The chosen path; nothing when cancelled.
    virtual void save(const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) = 0;
    // True when the user confirmed.
    virtual void message(const MessageDialogOptions& options, std::function<void(bool)> done) = 0;
};

// Hands URLs and paths to the desktop (xdg-open on Linux).
class Opener {
public:
    virtual ~Opener() = default;
    virtual Result<void> open_url(const std::string& url) = 0;
    virtual Result<void> reveal(const std::string& path) = 0;
    // Opens a file with the desktop's default application for it; `done` runs
    // once, on any thread, when the opener has ended (it fails when the opener
    // cannot start or ends unsuccessfully). Nothing waits in between.
    virtual void open_path(const std::string& path, std::function<void(Result<void>)> done) = 0;
};

}  // namespace kestrine
