/*
 * Implements the application framework without a display: windows, dialogs, the opener and the
 * tray are kept as plain data, and one queue of tasks stands in for the UI loop. Work from other
 * threads enters through post_to_ui, or through run_on_ui when the caller needs the result, so the
 * window map and the tray need no lock of their own. Commands take the same queue to the router,
 * and events leave through a window's sink to its attached pages. Start-up comes before the loop,
 * and an exit request lets the loop finish what is already queued.
 */
#include "platform/headless/headless_app.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/exit_deadline.hpp"
#include "platform/headless/headless_browser_views.hpp"

namespace kestrine::headless {

// --- dialogs and opener -------------------------------------------------------

void ScriptedDialogs::queue_open(std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    opens_.push_back(std::move(paths));
}

// An empty optional can be queued too, which scripts a cancelled dialog at a chosen place in the
// sequence.
void ScriptedDialogs::queue_save(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    saves_.push_back(std::move(path));
}

void ScriptedDialogs::queue_message(bool confirmed) {
    std::lock_guard lock(mutex_);
    messages_.push_back(confirmed);
}

// Answers are used up in the order they were queued. With one true queued for message, the first
// dialog gets true and the second gets the fallback false.
template <class T>
static T take_front(std::mutex& mutex, std::deque<T>& queue, T fallback) {
    std::lock_guard lock(mutex);
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

void ScriptedDialogs::open(const OpenDialogOptions&, std::function<void(std::vector<std::string>)> done) {
    // The lock is already released when done runs, so the callback may queue further answers. It
    // runs before open returns.
    done(take_front(mutex_, opens_, std::vector<std::string>{}));
}

void ScriptedDialogs::save(const SaveDialogOptions&, std::function<void(std::optional<std::string>)> done) {
    done(take_front(mutex_, saves_, std::optional<std::string>{}));
}

void ScriptedDialogs::message(const MessageDialogOptions&, std::function<void(bool)> done) {
    done(take_front(mutex_, messages_, false));
}

Result<void> RecordedOpener::open_url(const std::string& url) {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    return {};
}

Result<void> RecordedOpener::reveal(const std::string& path) {
    std::lock_guard lock(mutex_);
    revealed_.push_back(path);
    return {};
}

// The inner block releases the mutex before done runs; a callback that reads opened_paths would
// otherwise lock the same mutex twice.
void RecordedOpener::open_path(const std::string& path, std::function<void(Result<void>)> done) {
    {
        std::lock_guard lock(mutex_);
        opened_paths_.push_back(path);
    }
    done({});
}

std::vector<std::string> RecordedOpener::opened_paths() const {
    std::lock_guard lock(mutex_);
    return opened_paths_;
}

std::vector<std::string> RecordedOpener::urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

std::vector<std::string> RecordedOpener::revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
}

// --- web view sink ------------------------------------------------------------

bool WindowSink::deliver(const Json& message) { return deliver_text(message.dump()); }

// Succeeds even with no page attached, because the text is kept either way. What the single pages
// return is not passed on.
bool WindowSink::deliver_text(std::string text) {
    {
        std::lock_guard lock(mutex_);
        // Makes space first, so the deque never exceeds kept_messages: message 4097 pushes out
        // message 1.
        if (delivered_.size() == kept_messages) delivered_.pop_front();
        delivered_.push_back(text);
    }
    // Runs outside the lock, since attached takes the same mutex and a page's own code should not
    // run under it.
    for (const auto& page : attached()) page->deliver_text(text);
    return true;
}

// With no page attached this is true, so a window nobody watches never holds a sender back.
bool WindowSink::has_room() {
    auto pages = attached();
    return std::all_of(pages.begin(), pages.end(), [](const auto& page) { return page->has_room(); });
}

// Woken by the first page that lacks room; the sender then asks again.
void WindowSink::when_room(std::function<void()> wake) {
    // Only one page receives wake, so it is moved and the function returns. If each page has room,
    // wake runs right here on the caller's thread.
    for (const auto& page : attached())
        if (!page->has_room()) return page->when_room(std::move(wake));
    wake();
}

// Turns the weak references into owning ones under the lock, so callers can use the pages after it
// is released without one vanishing midway.
std::vector<std::shared_ptr<PageSink>> WindowSink::attached() const {
    std::vector<std::shared_ptr<PageSink>> pages;
    std::lock_guard lock(mutex_);
    for (const auto& weak : pages_)
        if (auto page = weak.lock()) pages.push_back(std::move(page));
    return pages;
}

void WindowSink::attach(std::weak_ptr<PageSink> page) {
    std::lock_guard lock(mutex_);
    // Pages that are gone are cleared out at each attach, so reconnecting again and again does not
    // grow the list.
    std::erase_if(pages_, [](const auto& weak) { return weak.expired(); });
    pages_.push_back(std::move(page));
}

// Parses the kept texts back into JSON; a text that does not parse is left out, so the result can
// be shorter than what was sent.
std::vector<Json> WindowSink::delivered() const {
    std::vector<Json> messages;
    std::lock_guard lock(mutex_);
    for (const auto& text : delivered_)
        if (auto message = parse_json(text)) messages.push_back(std::move(message.value()));
    return messages;
}

// --- windows --------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessApp& app, WindowOptions options)
    : app_(app), options_(std::move(options)), title_(options_.title) {
    state_.visible = options_.visible;
    state_.focused = options_.visible && options_.focus;
}

Json HeadlessWindow::inner_size() const { return {{"width", options_.width}, {"height", options_.height}}; }

Json HeadlessWindow::outer_position() const { return {{"x", options_.x.value_or(0)}, {"y", options_.y.value_or(0)}}; }

Result<void> HeadlessWindow::show() {
    state_.visible = true;
    return {};
}

// Hiding also takes the focus away, and show does not give it back; that needs set_focus.
Result<void> HeadlessWindow::hide() {
    state_.visible = false;
    state_.focused = false;
    return {};
}

Result<void> HeadlessWindow::minimize() {
    state_.minimized = true;
    return {};
}

Result<void> HeadlessWindow::unminimize() {
    state_.minimized = false;
    return {};
}

Result<void> HeadlessWindow::maximize() {
    state_.maximized = true;
    return {};
}

Result<void> HeadlessWindow::unmaximize() {
    state_.maximized = false;
    return {};
}

Result<void> HeadlessWindow::toggle_maximize() {
    state_.maximized = !state_.maximized;
    return {};
}

Result<void> HeadlessWindow::set_focus() {
    // A hidden window cannot take the focus: asking for it leaves focused false, yet the call
    // succeeds.
    state_.focused = state_.visible;
    return {};
}

Result<void> HeadlessWindow::set_title(const std::string& title) {
    title_ = title;
    return {};
}

Result<void> HeadlessWindow::set_size(double width, double height) {
    // Checked before either field changes, so a refused size leaves the old one whole.
    if (width <= 0 || height <= 0) return fail("window size must be positive");
    options_.width = width;
    options_.height = height;
    return {};
}

Result<void> HeadlessWindow::request_attention(bool on) {
    attention_ = on;
    return {};
}

Result<void> HeadlessWindow::start_dragging() { return {}; }

// Asks first: the event goes to the hook by reference, and the hook can set close_prevented to
// keep the window. A prevented close still counts as success.
Result<void> HeadlessWindow::close() {
    WindowEvent event{WindowEventKind::CloseRequested};
    app_.window_event(*this, event);
    if (!event.close_prevented) return destroy();
    return {};
}

// Skips the question that close asks. The hook sees the event while the window can still be found
// by its label; after that the sink is marked gone and the window leaves the map.
Result<void> HeadlessWindow::destroy() {
    WindowEvent event{WindowEventKind::Destroyed};
    app_.window_event(*this, event);
    sink_->mark_gone();
    app_.remove_window(options_.label);  // `this` is gone after this line
    return {};
}

// --- application --------------------------------------------------------------------

HeadlessApp::HeadlessApp(const AppContext& context, AppHooks hooks, AppPaths paths)
    : context_(context), hooks_(std::move(hooks)), paths_(std::move(paths)), runtime_(std::make_unique<Runtime>()) {
    router_ = std::make_unique<IpcRouter>(*this, hooks_);
    state_.manage(BrowserViewHost{std::make_shared<headless::HeadlessBrowserViews>(*this)});
}

HeadlessApp::~HeadlessApp() {
    // Only an application begun with start has a thread to end here; after run there is none.
    if (ui_thread_.joinable()) stop();
    // Done while the other members still exist, since windows refer back to the application.
    windows_.clear();
}

Result<void> HeadlessApp::start_up() {
    // Set before anything else, so that run_on_ui called from the setup hook runs its task
    // directly and does not wait for a loop that has not begun.
    ui_thread_id_ = std::this_thread::get_id();
    for (const auto& options : context_.config.windows) KESTRINE_TRY(create_window(options));
    if (hooks_.setup) {
        auto setup = hooks_.setup(*this);
        if (!setup) return fail("Failed to setup app: error encountered during setup hook: " + setup.error());
    }
    if (hooks_.run_event) hooks_.run_event(*this, RunEvent::Ready);
    return {};
}

void HeadlessApp::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue_mutex_);
            // An exit request alone does not end the loop: it returns once the queue is empty as
            // well. Tasks accepted before the request still run, and as later ones are refused,
            // the queue can only shrink.
            queue_ready_.wait(lock, [&] { return exit_requested_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so a task may post further tasks or request an exit.
        task();
    }
}

int HeadlessApp::finish(bool ends_process) {
    if (hooks_.run_event) hooks_.run_event(*this, RunEvent::Exit);
    int code;
    {
        std::lock_guard lock(queue_mutex_);
        code = exit_code_;
    }
    // Everything has been asked to stop: whatever is still pending, the process ends soon.
    if (ends_process) arm_exit_deadline(code);
    // A runtime that does not stop ends the process at once, but only when run owns it; on the
    // thread made by start the result is ignored and the caller lives on.
    if (!runtime_->stop() && ends_process) exit_now(code);
    return code;
}

int HeadlessApp::run() {
    // A failed start skips the loop and the Exit event.
    if (auto started = start_up(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 101;
    }
    loop();
    return finish(true);
}

// The thread borrows the local promise by reference, which works because this function blocks
// until the outcome is set. After a failure the thread ends without a loop, but still has to be
// joined by stop.
Result<void> HeadlessApp::start() {
    std::promise<Result<void>> started;
    auto ready = started.get_future();
    ui_thread_ = std::thread([this, &started] {
        auto outcome = start_up();
        // Read before the outcome is moved into the promise.
        bool ok = outcome.ok();
        started.set_value(std::move(outcome));
        if (!ok) {
            runtime_->stop();
            return;
        }
        loop();
        finish(false);
    });
    return ready.get();
}

int HeadlessApp::stop() {
    // Has no effect if an exit was already requested: after request_exit(3), stop returns 3. It
    // must not be called on the UI thread, which cannot join itself.
    request_exit(0);
    if (ui_thread_.joinable()) ui_thread_.join();
    std::lock_guard lock(queue_mutex_);
    return exit_code_;
}

void HeadlessApp::post_to_ui(std::function<void()> task) {
    {
        std::lock_guard lock(queue_mutex_);
        // After an exit request the task is dropped silently, so callers cannot count on it
        // running.
        if (exit_requested_) return;
        queue_.push_back(std::move(task));
    }
    queue_ready_.notify_one();
}

// On the UI thread the task runs directly, as waiting there for the loop would block the loop
// itself. Once an exit is requested, other threads return without running it, so callers give
// their results a default first.
void HeadlessApp::run_on_ui(const std::function<void()>& task) {
    if (std::this_thread::get_id() == ui_thread_id_) return task();
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(queue_mutex_);
        if (exit_requested_) return;
        // Capturing by reference is possible because the caller waits below until the task has
        // finished.
        queue_.push_back([&] {
            task();
            done.set_value();
        });
    }
    queue_ready_.notify_one();
    finished.wait();
}

void HeadlessApp::request_exit(int code) {
    {
        std::lock_guard lock(queue_mutex_);
        // The first request wins, and later codes are ignored.
        if (exit_requested_) return;
        exit_requested_ = true;
        exit_code_ = code;
    }
    queue_ready_.notify_all();
}

void HeadlessApp::request_relaunch() {
    // Set before the exit request, so the flag is already there when the loop ends.
    relaunch_ = true;
    request_exit(0);
}

void HeadlessApp::submit(CommandCall call) {
    post_to_ui([this, call = std::move(call)]() mutable { router_->handle(std::move(call)); });
}

std::future<Result<Json>> HeadlessApp::call(const std::string& label, const std::string& name, Json args) {
    // Shared with the reply, because the answer can arrive long after this function has returned.
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.origin = CallOrigin{label, true, true};
    call.reply = Reply([answer](Result<Json> outcome) { answer->set_value(std::move(outcome)); });
    run_on_ui([&] {
        // An unknown label leaves the sink unset, and the call is still submitted.
        if (auto* window = find(label)) call.sink = window->sink();
    });
    submit(std::move(call));
    return future;
}

void HeadlessApp::attach_page(const std::string& label, std::weak_ptr<PageSink> page) {
    run_on_ui([&] {
        // Without such a window nothing is attached and no error is reported, so the window must
        // be created first.
        if (auto* window = find(label)) window->sink()->attach(page);
    });
}

std::vector<Json> HeadlessApp::delivered(const std::string& label) {
    std::vector<Json> messages;
    run_on_ui([&] {
        if (auto* window = find(label)) messages = window->sink()->delivered();
    });
    return messages;
}

HeadlessWindow* HeadlessApp::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Window* HeadlessApp::window(std::string_view label) { return find(label); }

std::vector<std::string> HeadlessApp::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
}

Result<Window*> HeadlessApp::create_window(const WindowOptions& options) {
    if (options.label.empty()) return fail("a window needs a label");
    if (find(options.label)) return fail("a window with label " + options.label + " already exists");
    auto window = std::make_unique<HeadlessWindow>(*this, options);
    // Taken before the window moves into the map; the object itself stays on the heap at the same
    // address.
    auto* created = window.get();
    windows_.emplace(options.label, std::move(window));
    return static_cast<Window*>(created);
}

void HeadlessApp::window_event(HeadlessWindow& window, WindowEvent& event) {
    if (hooks_.window_event) hooks_.window_event(*this, window, event);
}

void HeadlessApp::remove_window(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Messages already queued for this window may still reference it: free it later.
    auto window = std::shared_ptr<HeadlessWindow>(std::move(it->second));
    windows_.erase(it);
    post_to_ui([window] {});
}

Result<void> HeadlessApp::create_tray(TraySpec spec) {
    if (tray_) return fail("the tray icon already exists");
    tray_ = std::move(spec);
    return {};
}

bool HeadlessApp::choose_tray_item(const std::string& id) {
    bool chosen = false;
    run_on_ui([&] {
        // The answer stays false when there is no tray, no menu handler, or an exit has been
        // requested.
        if (!tray_ || !tray_->on_menu) return;
        tray_->on_menu(id);
        chosen = true;
    });
    return chosen;
}

std::optional<TraySpec> HeadlessApp::tray() {
    std::optional<TraySpec> spec;
    run_on_ui([&] { spec = tray_; });
    return spec;
}

bool HeadlessApp::emit_to(std::string_view label, const std::string& event, const Json& payload) {
    return emit_to_with_receipt(label, event, payload, nullptr);
}

// A page here answers nothing back for an event: one handed to a page that listens counts as taken.
bool HeadlessApp::emit_to_with_receipt(std::string_view label, const std::string& event, const Json& payload,
                                       std::function<void()> taken) {
    auto* window = find(label);
    if (!window) return false;
    // A window that does not listen still counts as reached, so the result is true, but taken is
    // not called. Only a missing window gives false.
    if (!window_listens(router_->facility_state(), window->label(), event)) return true;
    window->sink()->deliver(Json{{"event", event}, {"payload", payload}});
    // Posted and not called directly, so it runs as a later task, after the sender has finished
    // its own.
    if (taken) post_to_ui(std::move(taken));
    return true;
}

void HeadlessApp::emit_all(const std::string& event, const Json& payload) {
    for (const auto& [label, window] : windows_) emit_to(label, event, payload);
}

}  // namespace kestrine::headless
