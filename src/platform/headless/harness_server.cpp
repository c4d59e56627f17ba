/*
 * Runs a small HTTP and WebSocket server for the headless application, on one io_context driven by
 * one thread. The accept loop gives each socket its own strand and coroutine, which answers page
 * requests until a request for /ipc turns the connection into a WebSocket. From then on each text
 * frame becomes a command submitted to the application, while replies and window messages pass
 * through the connection's sink into an outbox written one frame at a time. Senders may sit on
 * other threads, so they post to the strand, where the outbox is touched.
 */
#include "platform/headless/harness_server.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>
#include <algorithm>
#include <atomic>
#include <deque>

#include "platform/page_service.hpp"

namespace kestrine::headless {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

std::string make_access_token() {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    static const char* digits = "0123456789abcdef";
    std::string token;
    // The high four bits come first, so the byte 0x3f appends "3f".
    for (unsigned char b : bytes) token += {digits[b >> 4], digits[b & 15]};
    return token;
}

namespace {

// The sizes must match first, because CRYPTO_memcmp reads the same number of bytes from both
// sides. Its running time does not depend on where the texts differ.
bool same_token(const std::string& given, const std::string& expected) {
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

struct Target {
    std::string path;
    std::string token;
    std::string window = "main";
};

// Splits a request target: "/ipc?token=ab&window=notes" gives path "/ipc", token "ab" and window
// "notes". A target that does not parse yields an empty path and token, which matches no /ipc
// request.
Target parse_target(std::string_view target) {
    Target parsed;
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return parsed;
    parsed.path = std::string(url->encoded_path());
    // The loop does not stop at a match, so the last of several equal keys wins. An empty window
    // value is skipped and leaves "main", or an earlier value, in place.
    for (auto param : url->params()) {
        if (param.key == "token") parsed.token = param.value;
        if (param.key == "window" && !param.value.empty()) parsed.window = param.value;
    }
    return parsed;
}

// One page connected at /ipc: its calls go to the application, its answers,
// channel messages and events come back in order through one write queue.
class IpcConnection : public std::enable_shared_from_this<IpcConnection> {
public:
    IpcConnection(websocket::stream<beast::tcp_stream> ws, HeadlessApp& app, std::string label)
        : ws_(std::move(ws)), app_(app), label_(std::move(label)) {}

    // What waits to be written counts as in flight, so a page that reads slowly holds floods back.
    void send(std::string text) {
        // Counted before the post, so the sender's next look at the room already includes this
        // text. write_next or drop_outbox takes the same size off again.
        sink_->sent(text.size());
        net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
            self->outbox_.push_back(std::move(text));
            // The text being written stays at the front until its write completes, so a size of 1
            // means that no write is running. With a second text queued the size is 2, and the
            // completion handler of the first starts the next write.
            if (self->outbox_.size() == 1) self->write_next();
        });
    }

    net::awaitable<void> serve();

private:
    // Holds the connection weakly: the connection owns its sink, and commands still being answered
    // may keep the sink longer than the socket lives. Delivery then returns false instead of
    // reaching a dead connection.
    class Sink : public PageSink {
    public:
        explicit Sink(std::weak_ptr<IpcConnection> connection) : connection_(std::move(connection)) {}
        bool deliver(const Json& message) override { return deliver_text(message.dump()); }
        bool deliver_text(std::string text) override {
            auto connection = connection_.lock();
            if (connection && !connection->closed_) connection->send(std::move(text));
            return connection && !connection->closed_;
        }
        void sent(std::size_t bytes) { note_in_flight(bytes); }
        void written(std::size_t bytes) { note_taken(bytes); }

    private:
        std::weak_ptr<IpcConnection> connection_;
    };

    void write_next() {
        ws_.text(true);
        // The buffer points into the front string, which must stay put until the handler runs.
        // Appending to a deque leaves references to its elements valid, so send can queue more
        // meanwhile.
        ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return self->drop_outbox();
            // The size is read before the pop destroys the string.
            self->sink_->written(self->outbox_.front().size());
            self->outbox_.pop_front();
            if (!self->outbox_.empty()) self->write_next();
        });
    }

    // After a failed write the queued texts will never go out, so their bytes are taken off the
    // in-flight count; otherwise a sender waiting for room could wait on them forever.
    void drop_outbox() {
        for (const auto& text : outbox_) sink_->written(text.size());
        outbox_.clear();
    }

    void handle(const std::string& text);
    Result<Json> queue_open_dialog(const Json& args);

    websocket::stream<beast::tcp_stream> ws_;
    HeadlessApp& app_;
    std::string label_;
    std::shared_ptr<Sink> sink_;
    std::deque<std::string> outbox_;
    std::atomic<bool> closed_ = false;  // the page's socket has closed
};

net::awaitable<void> IpcConnection::serve() {
    // Made here and not in the constructor, because weak_from_this only works once a shared_ptr
    // owns the connection. Nothing may call send before this line.
    sink_ = std::make_shared<Sink>(weak_from_this());
    app_.run_on_ui([&] {
        // A page opened in the browser is the web view of its window.
        if (!app_.window(label_)) (void)app_.create_window(WindowOptions{.label = label_, .page = "/"});
    });
    // The window has to exist by now, since attaching to an unknown label does nothing.
    app_.attach_page(label_, sink_);
    beast::flat_buffer buffer;
    for (;;) {
        auto [error, size] = co_await ws_.async_read(buffer, net::as_tuple(net::use_awaitable));
        if (error) break;
        handle(beast::buffers_to_string(buffer.data()));
        // Without this the next frame would be appended to the one just handled.
        buffer.consume(size);
    }
    // Set before the sink is marked gone, so deliveries from other threads are already turned
    // away.
    closed_ = true;
    sink_->mark_gone();
}

// The paths the next file dialog answers with, as a person would pick them.
Result<Json> IpcConnection::queue_open_dialog(const Json& args) {
    auto paths = args.find("paths");
    if (paths == args.end() || !paths->is_array() ||
        !std::all_of(paths->begin(), paths->end(), [](const Json& path) { return path.is_string(); }))
        return fail("harness.queue_open_dialog needs paths: an array of texts");
    app_.scripted_dialogs().queue_open(paths->get<std::vector<std::string>>());
    return Json(true);
}

// Turns one frame into a command, or answers it directly when it is malformed or meant for the
// harness itself. A frame {"id": 7, "cmd": "x"} is submitted with empty args and answered as
// {"id": 7, "ok": true, "value": ...} or with "error" in place of "value".
void IpcConnection::handle(const std::string& text) {
    auto parsed = parse_json(text);
    Json message = parsed ? std::move(parsed.value()) : Json();
    // A call the reader refuses for a lone surrogate is still answered under its own id.
    if (!parsed)
        if (auto repaired = parse_json(replace_lone_surrogates(text))) message = std::move(repaired.value());
    Json id = message.is_object() ? message.value("id", Json()) : Json();
    // Holds the connection alive until the outcome arrives, and may run on any thread because send
    // posts to the strand. The id is copied, and is null when the message had none.
    auto answer = [self = shared_from_this(), id](Result<Json> outcome) {
        Json reply{{"id", id}, {"ok", outcome.ok()}};
        if (outcome) reply["value"] = std::move(outcome).value();
        else reply["error"] = outcome.error();
        self->send(reply.dump());
    };
    if (!parsed) {
        answer(fail("malformed call: " + parsed.error()));
        return;
    }
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        answer(fail("malformed call: expected {\"id\", \"cmd\", \"args\"}"));
        return;
    }
    if (message["cmd"] == "harness.queue_open_dialog") {
        answer(queue_open_dialog(message.value("args", Json::object())));
        return;
    }
    CommandCall call;
    call.name = message["cmd"].get<std::string>();
    call.args = message.value("args", Json::object());
    // Args that are not an object, such as an array or null, are replaced by an empty object and
    // not refused.
    if (!call.args.is_object()) call.args = Json::object();
    auto window = message.find("window");
    // A call may name another window as its origin; otherwise the label from the connection's URL
    // applies. The sink stays this connection's own in both cases.
    std::string label = window != message.end() && window->is_string() ? window->get<std::string>() : label_;
    call.origin = CallOrigin{label, true, true};
    call.sink = sink_;
    call.reply = Reply(answer);
    app_.submit(std::move(call));
}

// Answers with a short text and no keep-alive. Callers return right after it, which destroys the
// stream and closes the socket; a failed write is ignored for that reason.
net::awaitable<void> refuse(beast::tcp_stream& stream, http::status status, unsigned version) {
    http::response<http::string_body> response{status, version};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "refused\n";
    response.keep_alive(false);
    response.prepare_payload();
    co_await http::async_write(stream, response, net::as_tuple(net::use_awaitable));
}

net::awaitable<void> serve_connection(tcp::socket socket, HeadlessApp& app, const PageTable& pages,
                                      const std::string& token) {
    beast::tcp_stream stream(std::move(socket));
    // Lives outside the loop because one read may already pull in the start of the next request on
    // a kept connection.
    beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        auto [error, size] = co_await http::async_read(stream, buffer, request, net::as_tuple(net::use_awaitable));
        if (error) co_return;
        Target target = parse_target(request.target());
        if (target.path == "/ipc") {
            if (!websocket::is_upgrade(request) || !same_token(target.token, token))
                co_return co_await refuse(stream, http::status::forbidden, request.version());
            // The stream moves into the WebSocket, so this path must never return to the HTTP
            // loop.
            websocket::stream<beast::tcp_stream> ws(std::move(stream));
            auto [accept_error] = co_await ws.async_accept(request, net::as_tuple(net::use_awaitable));
            if (accept_error) co_return;
            auto connection = std::make_shared<IpcConnection>(std::move(ws), app, target.window);
            co_return co_await connection->serve();
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            co_return co_await refuse(stream, http::status::method_not_allowed, request.version());
        auto page = serve_page(pages, target.path);
        http::response<http::string_body> response{page ? http::status::ok : http::status::not_found,
                                                   request.version()};
        response.set(http::field::content_type, page ? page->content_type : "text/plain");
        response.set(http::field::cache_control, "no-store");
        // A HEAD request gets the status and content type of the page but no body.
        if (page && request.method() == http::verb::get) response.body() = std::move(page->body);
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        auto [write_error, written] = co_await http::async_write(stream, response, net::as_tuple(net::use_awaitable));
        if (write_error || !request.keep_alive()) co_return;
    }
}

net::awaitable<void> accept_loop(tcp::acceptor& acceptor, HeadlessApp& app, const PageTable& pages,
                                 const std::string& token) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(net::as_tuple(net::use_awaitable));
        if (error) {
            if (error == net::error::operation_aborted) co_return;
            // A failed accept concerns one client, so the loop goes on; only an aborted operation
            // ends it.
            continue;
        }
        auto executor = net::make_strand(acceptor.get_executor());
        // The accepted socket is bound to the io_context, so its native handle is released and
        // wrapped again on the strand. The handlers of this connection then run one after another.
        tcp::socket stranded(executor, tcp::v4(), socket.release());
        // Small frames go out at once instead of waiting for the peer's delayed acknowledgement.
        beast::error_code ignored;
        stranded.set_option(tcp::no_delay(true), ignored);
        net::co_spawn(executor, serve_connection(std::move(stranded), app, pages, token), net::detached);
    }
}

}  // namespace

HarnessServer::HarnessServer(HeadlessApp& app, const PageTable& pages)
    : app_(app), pages_(pages), token_(make_access_token()) {}

HarnessServer::~HarnessServer() { stop(); }

// Each step runs only if the earlier ones succeeded, so error keeps the first failure. The address
// option must be set before bind to have an effect.
Result<void> HarnessServer::start(std::uint16_t port) {
    auto acceptor = std::make_shared<tcp::acceptor>(io_);
    beast::error_code error;
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    acceptor->open(endpoint.protocol(), error);
    if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(net::socket_base::max_listen_connections, error);
    if (error) return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error.message());
    // Read back from the socket, because port 0 lets the system choose.
    port_ = acceptor->local_endpoint().port();
    // The coroutine is queued before the thread starts, since run returns at once on an io_context
    // without work. It captures this, so the server must outlive the thread.
    net::co_spawn(io_, [acceptor, this]() -> net::awaitable<void> {
        co_await accept_loop(*acceptor, app_, pages_, token_);
    }, net::detached);
    thread_ = std::thread([this] { io_.run(); });
    return {};
}

// Does not wait for open connections: run returns, and suspended coroutines are destroyed along
// with io_. The joinable check lets the destructor call it again after an explicit stop.
void HarnessServer::stop() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string HarnessServer::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

}  // namespace kestrine::headless
