/*
 * Relays text frames between a page and the gateway's WebSocket, with one current bridge per
 * window label. A connect opens the socket, puts its sending end into the window's slot, forwards
 * the welcome and leaves a reader coroutine running; a send goes into the connection's inbox,
 * which the strand drains into one write at a time. The state's mutex guards the slots, and a
 * slot's generation tells an older connection that it has been replaced. Resetting a slot's sender
 * is what ends a connection: queued texts go out, then the socket closes.
 */
#include "commands/gw_bridge/gw_bridge.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/app_config.hpp"
#include "core/command_args.hpp"
#include "commands/gateway/gateway_commands.hpp"

namespace kestrine {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto connect_limit = 10s;
constexpr auto welcome_limit = 10s;
constexpr auto close_limit = 2s;
const std::string disconnected_message = R"({"type":"bridge_disconnected"})";
constexpr std::string_view page_gone = "the page can no longer receive messages";

void log_line(const std::string& line) { std::fprintf(stderr, "[Bridge] %s\n", line.c_str()); }

// A line per relayed frame floods standard error (status polls every few
// seconds), so it is written only when KESTRINE_FRAME_LOG is set.
bool frame_log_wanted() { return std::getenv("KESTRINE_FRAME_LOG") != nullptr; }

// The first 80 characters of a frame, for the log; a character is never cut in half.
std::string preview(std::string_view text) {
    // Each turn takes one lead byte and the continuation bytes (10xxxxxx) behind it: for "é", C3
    // A9, end goes from 0 to 1 to 2 while characters rises by one, so 80 such letters give 160
    // bytes.
    std::size_t characters = 0, end = 0;
    while (end < text.size() && characters < 80) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++characters;
    }
    return std::string(text.substr(0, end));
}

}  // namespace

// One WebSocket to the gateway: a writer fed by the outbox, and a reader that
// forwards every text frame to the page's channel.
class BridgeConnection : public std::enable_shared_from_this<BridgeConnection> {
public:
    explicit BridgeConnection(net::io_context& io) : strand_(net::make_strand(io)), ws_(strand_) {}

    net::strand<net::io_context::executor_type>& strand() { return strand_; }
    websocket::stream<beast::tcp_stream>& ws() { return ws_; }

    // From any thread; false once the writer has ended. A burst of texts costs one turn
    // of the strand: only the text that finds the inbox empty posts the taking.
    bool push(std::string text) {
        // An early way out; a text that slips past it while the connection closes is dropped by
        // take_inbox. True therefore means queued, not sent.
        if (closed_) return false;
        bool first;
        {
            std::lock_guard lock(inbox_mutex_);
            first = inbox_.empty();
            inbox_.push_back(std::move(text));
        }
        if (first) net::post(strand_, [self = shared_from_this()] { self->take_inbox(); });
        return true;
    }

    // The page is gone: nothing more is sent; the socket closes.
    void shut_down() {
        net::post(strand_, [self = shared_from_this()] { self->close(); });
    }

    // Every sending end is gone: send what is queued, then close.
    void senders_gone() {
        net::post(strand_, [self = shared_from_this()] {
            // Texts pushed earlier posted their take_inbox before this, so they are already being
            // written or done; in the first case write_next closes once the queue is empty.
            self->senders_gone_ = true;
            if (!self->writing_) self->close();
        });
    }

private:
    void take_inbox() {
        {
            std::lock_guard lock(inbox_mutex_);
            if (!closed_) std::move(inbox_.begin(), inbox_.end(), std::back_inserter(queue_));
            // Emptying it under the lock re-arms push: the next text finds the inbox empty and
            // posts another turn. Three texts pushed before this turn cost one post and are moved
            // together, in order.
            inbox_.clear();
        }
        // Beast allows one write at a time on a stream; with one in flight, its completion goes on
        // to the texts just added.
        if (!closed_ && !writing_) write_next();
    }

    void write_next() {
        if (queue_.empty()) {
            writing_ = false;
            if (senders_gone_) close();
            return;
        }
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(queue_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return self->close();
            // Popped in the completion because net::buffer refers to the string without copying
            // it; appending to a deque meanwhile leaves its elements in place.
            self->queue_.pop_front();
            self->write_next();
        });
    }

    // Reached from a failed write, a lost page or the last sender gone; the exchange lets the
    // first caller through and turns later ones away. An outbox is created only after the
    // handshake, so that is done by now.
    void close() {
        if (closed_.exchange(true)) return;
        queue_.clear();
        writing_ = false;
        // A gateway that never answers the close frame does not keep the socket open.
        beast::get_lowest_layer(ws_).expires_after(close_limit);
        // Whatever the outcome of the close handshake, the handler then closes the TCP socket.
        ws_.async_close(websocket::close_reason(websocket::close_code::none), [self = shared_from_this()](auto) {
            beast::get_lowest_layer(self->ws_).close();
        });
    }

    // Declared before ws_, whose constructor takes it.
    net::strand<net::io_context::executor_type> strand_;
    websocket::stream<beast::tcp_stream> ws_;
    std::mutex inbox_mutex_;
    std::vector<std::string> inbox_;  // pushed, not yet taken onto the strand
    std::deque<std::string> queue_;
    bool writing_ = false;
    bool senders_gone_ = false;
    std::atomic<bool> closed_ = false;
};

// The sending end of a connection's queue; dropping the last one ends the writer.
class BridgeOutbox {
public:
    explicit BridgeOutbox(std::shared_ptr<BridgeConnection> connection) : connection_(std::move(connection)) {}
    // The slot holds the one shared pointer to the outbox, so resetting the slot runs this at
    // once, under the state's mutex; it merely posts work to the strand.
    ~BridgeOutbox() { connection_->senders_gone(); }
    bool push(std::string text) { return connection_->push(std::move(text)); }

private:
    std::shared_ptr<BridgeConnection> connection_;
};

namespace {

struct BridgeTarget {
    std::string host;  // without brackets, for the resolver
    std::string port;
    std::string url;
};

BridgeTarget bridge_target(const AppConfig& config) {
    return {config.host.empty() ? "127.0.0.1" : config.host, std::to_string(config.port),
            gateway_config_of(config).url};
}

net::awaitable<Result<void>> open_socket(BridgeConnection& connection, const BridgeTarget& target) {
    auto& stream = beast::get_lowest_layer(connection.ws());
    // The deadline is set once, so the time spent on resolving, connecting and the handshake
    // counts against the same 10 seconds.
    stream.expires_after(connect_limit);
    tcp::resolver resolver(connection.strand());
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(target.host, target.port, net::as_tuple(net::use_awaitable));
    beast::error_code error = resolve_error;
    if (!error) std::tie(error, std::ignore) = co_await stream.async_connect(endpoints, net::as_tuple(net::use_awaitable));
    // Relayed frames are small: send each at once.
    if (!error) stream.socket().set_option(tcp::no_delay(true), error);
    if (!error) {
        std::string host_header = target.url.substr(5);
        std::tie(error) = co_await connection.ws().async_handshake(host_header, "/", net::as_tuple(net::use_awaitable));
    }
    // The deadline would otherwise stay armed and end later reads on an idle connection.
    stream.expires_never();
    if (error == beast::error::timeout) {
        log_line("Connect timed out after 10s");
        co_return fail("Bridge connect timed out");
    }
    if (error) {
        log_line("Connect failed: " + error.message());
        co_return fail("Bridge connect failed: " + error.message());
    }
    log_line("Connected to gateway WebSocket");
    co_return Result<void>{};
}

// Returns the text of the first message. Beast handles control frames inside the read without
// completing it, so the callback is what makes an early ping or pong visible here.
net::awaitable<Result<std::string>> read_welcome(BridgeConnection& connection) {
    auto& ws = connection.ws();
    std::string control_first;
    ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
        control_first = kind == websocket::frame_type::ping ? "ping" : kind == websocket::frame_type::pong ? "pong" : "close";
        // Ends the read that is under way at once, instead of at the welcome limit.
        if (kind != websocket::frame_type::close) beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(0));
    });
    beast::get_lowest_layer(ws).expires_after(welcome_limit);
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, net::as_tuple(net::use_awaitable));
    beast::get_lowest_layer(ws).expires_never();
    // The callback refers to locals of this coroutine, so it is removed before any return.
    ws.control_callback();
    // Tested before the timeout, because a ping or pong ends the read by expiring the stream and
    // would pass for a missing welcome.
    if (!control_first.empty()) {
        std::string text = "Bridge: unexpected first message type: " + control_first;
        log_line(text);
        co_return fail(text);
    }
    if (error == beast::error::timeout) {
        log_line("Timed out waiting for welcome message");
        co_return fail("Bridge: no welcome in 10s");
    }
    if (error == websocket::error::closed || error == net::error::eof) co_return fail("Bridge: stream closed before welcome");
    if (error) co_return fail("Bridge: read error waiting for welcome: " + error.message());
    if (!ws.got_text()) {
        std::string text = "Bridge: unexpected first message type: binary (" + std::to_string(size) + " bytes)";
        log_line(text);
        co_return fail(text);
    }
    co_return beast::buffers_to_string(buffer.data());
}

net::awaitable<void> read_frames(std::shared_ptr<BridgeConnection> connection, Channel channel, GwBridgeState& state,
                                 std::string window, std::uint64_t generation) {
    const bool log_frames = frame_log_wanted();
    beast::flat_buffer buffer;
    for (;;) {
        auto [error, size] = co_await connection->ws().async_read(buffer, net::as_tuple(net::use_awaitable));
        if (error) {
            if (error != net::error::eof) log_line("Gateway closed connection");
            break;
        }
        if (connection->ws().got_text()) {
            // Straight from the read buffer into the envelope: one copy per frame.
            std::string_view text(static_cast<const char*>(buffer.cdata().data()), size);
            if (log_frames) log_line("→ Frontend: " + preview(text) + "...");
            if (!channel.send_string(text)) {
                log_line("Channel closed by frontend");
                connection->shut_down();
                break;
            }
        }
        // Binary frames are dropped here too. Without this the next message would be appended to
        // the old one: after "hello", a 3-byte frame would be read as "hel".
        buffer.consume(size);
    }
    bool current = false;
    {
        std::lock_guard lock(state.mutex);
        // The slot is given up only if it is still this connection's. With reader 1 running, a
        // second connect raises the generation to 2; reader 1 then finds 2, leaves the slot alone
        // and sends no disconnect message.
        auto& slot = state.windows[window];
        if (slot.generation == generation) {
            slot.sender.reset();
            current = true;
        }
    }
    if (current) channel.send_string(disconnected_message);
}

constexpr const char* superseded = "Bridge connect was superseded by a newer connection";

// A connection that cannot serve its page is of no use: dropping its sender closes it.
// False when a newer connect or a disconnect had already taken its place.
bool drop_sender(GwBridgeState& state, const std::string& window, std::uint64_t generation) {
    std::lock_guard lock(state.mutex);
    auto& slot = state.windows[window];
    if (slot.generation != generation) return false;
    slot.sender.reset();
    return true;
}

// Takes the label, target and channel by value because it runs on after the command handler has
// returned; state is a reference and must outlive it.
net::awaitable<Result<void>> connect_bridge(std::shared_ptr<BridgeConnection> connection, BridgeTarget target,
                                            Channel channel, GwBridgeState& state, std::string window,
                                            std::uint64_t generation) {
    log_line("Connecting to " + target.url);
    auto opened = co_await open_socket(*connection, target);
    if (!opened) co_return opened;
    {
        std::lock_guard lock(state.mutex);
        auto& slot = state.windows[window];
        if (slot.generation != generation) co_return fail(superseded);
        // Published before the welcome arrives, so that a disconnect or a newer connect can end
        // the wait by resetting it.
        slot.sender = std::make_shared<BridgeOutbox>(connection);
    }
    auto welcome = co_await read_welcome(*connection);
    // A newer connect or a disconnect closes this socket under the read: that is no read error.
    if (!welcome) {
        if (!drop_sender(state, window, generation)) co_return fail(superseded);
        co_return welcome.take_error();
    }
    log_line("→ Frontend (welcome): " + preview(welcome.value()) + "...");
    if (!channel.send_string(welcome.value())) {
        (void)drop_sender(state, window, generation);
        co_return fail("Bridge: channel send failed: " + std::string(page_gone));
    }
    // Started after the welcome has been passed on, so the page receives that first. It runs by
    // itself: the command is answered now, while the reader lasts as long as the connection.
    net::co_spawn(connection->strand(), read_frames(connection, channel, state, window, generation), net::detached);
    log_line("Bridge ready, welcome forwarded");
    co_return Result<void>{};
}

GwBridgeState& bridge_state(Application& app) {
    app.state().emplace<GwBridgeState>();
    return *app.state().get<GwBridgeState>();
}

// Answers from the connection's completion: no worker waits for the gateway.
void gw_bridge_connect(Application& app, CommandCall& call) {
    auto channel = arg_channel(call, "onEvent");
    if (!channel) return call.reply.reject(channel.error());
    const AppConfig* config = app.state().get<AppConfig>();
    AppConfig fallback;
    auto target = bridge_target(config ? *config : fallback);
    GwBridgeState& state = bridge_state(app);
    const std::string& window = call.origin.window_label;
    std::uint64_t generation;
    {
        std::lock_guard lock(state.mutex);
        auto& slot = state.windows[window];
        // The window's former bridge ends here, before the new one is known to work. The raised
        // generation also makes a connect still in progress fail as superseded.
        slot.sender.reset();
        generation = ++slot.generation;
    }
    auto connection = std::make_shared<BridgeConnection>(app.runtime().io());
    net::co_spawn(connection->strand(), connect_bridge(connection, target, channel.value(), state, window, generation),
                  [reply = call.reply](std::exception_ptr failure, Result<void> connected) {
                      if (failure) return reply.reject("Bridge connect failed: internal error");
                      if (connected) reply.resolve(nullptr);
                      else reply.reject(connected.error());
                  });
}

// Success means the text was queued. No slot or no sender gives "Bridge not connected"; a sender
// whose connection has closed gives "channel closed".
Result<Json> gw_bridge_send(Application& app, const CommandCall& call) {
    auto message = KESTRINE_TRY(arg_text(call, "message"));
    GwBridgeState& state = bridge_state(app);
    std::lock_guard lock(state.mutex);
    auto slot = state.windows.find(call.origin.window_label);
    if (slot == state.windows.end() || !slot->second.sender) return fail("Bridge not connected");
    if (!slot->second.sender->push(std::move(message))) return fail("channel closed");
    return Json(nullptr);
}

// Succeeds without a bridge too. If a connect took generation 3 and is still opening its socket,
// this makes it 4, and connect_bridge then returns the superseded error instead of installing a
// sender.
Result<Json> gw_bridge_disconnect(Application& app, const CommandCall& call) {
    GwBridgeState& state = bridge_state(app);
    std::lock_guard lock(state.mutex);
    auto& slot = state.windows[call.origin.window_label];
    slot.sender.reset();
    ++slot.generation;
    return Json(nullptr);
}

}  // namespace

// Uses get rather than bridge_state, so no state is created at exit. The new generations keep
// connects in progress from publishing a sender afterwards.
void close_all_bridges(Application& app) {
    auto* state = app.state().get<GwBridgeState>();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    for (auto& [window, slot] : state->windows) {
        slot.sender.reset();
        ++slot.generation;
    }
}

// Connect fills the fourth field instead of the third: it answers later through call.reply,
// whereas the other two return their answer.
std::vector<CommandSpec> gw_bridge_commands() {
    return {
        {"gw_bridge_disconnect", CommandThread::Ui, gw_bridge_disconnect},
        {"gw_bridge_send", CommandThread::Ui, gw_bridge_send},
        {"gw_bridge_connect", CommandThread::Task, nullptr, gw_bridge_connect},
    };
}

}  // namespace kestrine
