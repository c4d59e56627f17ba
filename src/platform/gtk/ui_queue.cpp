/*
 * Collects tasks from any thread and runs them in batches from a GLib idle source. The first post
 * after a drain began schedules the next one, and later posts just join the queue. The mutex
 * guards the queue and both flags but is never held while a task runs, so a task may itself post
 * or close.
 */
#include "platform/gtk/ui_queue.hpp"

#include <glib.h>

namespace kestrine::gtk {

UiQueue::UiQueue() : ui_thread_(std::this_thread::get_id()) {}

std::shared_ptr<UiQueue> UiQueue::create() { return std::shared_ptr<UiQueue>(new UiQueue()); }

void UiQueue::post(std::function<void()> task) {
    std::function<void()> refused;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            refused = std::move(task);  // destroyed outside the lock
        } else {
            tasks_.push_back(std::move(task));
            if (!drain_scheduled_) {
                drain_scheduled_ = true;
                // Default priority so deliveries are not starved by redraws and layout.
                g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::drain, new std::shared_ptr<UiQueue>(shared_from_this()),
                                [](void* holder) { delete static_cast<std::shared_ptr<UiQueue>*>(holder); });
            }
        }
    }
}

// The source's own shared pointer keeps the queue alive until GLib removes the source.
int UiQueue::drain(void* holder) {
    (*static_cast<std::shared_ptr<UiQueue>*>(holder))->run_pending();
    return G_SOURCE_REMOVE;
}

void UiQueue::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        // Cleared together with the swap; a post just after it then schedules its own drain.
        drain_scheduled_ = false;
    }
    // Tasks posted while this batch runs wait for the next drain, behind it.
    while (!batch.empty()) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
        }
        auto task = std::move(batch.front());
        batch.pop_front();
        task();
    }
}

void UiQueue::close() {
    // Declared before the lock, so the dropped tasks are destroyed after it is released and their
    // destructors may call post.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
}

}  // namespace kestrine::gtk
