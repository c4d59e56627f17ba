#pragma once
// The one FIFO path from any thread to the GTK main loop: tasks run on the UI
// thread in the order they were posted, drained by an idle source.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrine::gtk {

class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
    // Must be created on the UI thread.
    static std::shared_ptr<UiQueue> create();

    void post(std::function<void()> task);
    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
    // Drops pending tasks and refuses new ones; after this nothing runs.
    void close();

private:
    UiQueue();
    static int drain(void* self);
    void run_pending();

    std::thread::id ui_thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool drain_scheduled_ = false;
    bool closed_ = false;
};

}  // namespace kestrine::gtk
