/*
 * Runs a web server for the plug-in root on the loopback address, with HTTPS when a certificate
 * pair is given and plain HTTP otherwise. start stores a ServerThread in the application state and
 * leaves the slow set-up to a blocking task, which prepares add-ins and certificates and then
 * calls serve. serve binds the port, spawns the accept loop on the io_context and returns;
 * connections then live on the ServerThread's own thread until its destructor stops them.
 * stop_waiting cuts short a bind that is still being retried.
 */
#include "plugin_server/plugin_server.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/text.hpp"
#include "plugin_server/error_text.hpp"
#include "plugin_server/addin_sync.hpp"
#include "plugin_server/http_session.hpp"
#include "plugin_server/tls_config.hpp"

namespace kestrine::plugin_server {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
constexpr auto handshake_timeout = std::chrono::seconds(30);

using SharedRouter = std::shared_ptr<const Router>;

// Whole seconds are written as seconds: 2000 ms gives "2s", while 1500 ms gives "1500ms".
std::string delay_text(std::chrono::milliseconds delay) {
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

// Each step runs only if the ones before it succeeded, so the first error is the one returned.
// Address reuse lets a restart bind while old connections are still in their closing wait. With
// port 0 the system picks a free port, which callers read back from the acceptor.
beast::error_code listen_on(tcp::acceptor& acceptor, std::uint16_t port) {
    beast::error_code error;
    acceptor.open(tcp::v4(), error);
    if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(tcp::endpoint(net::ip::address_v4::loopback(), port), error);
    if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) acceptor.close();
    return error;
}

// Waits out a port held by an earlier instance for a while.
std::optional<tcp::acceptor> bind_https(net::any_io_executor executor, const ServerOptions& options) {
    const std::string port = std::to_string(options.https_port);
    for (int attempt = 1;; ++attempt) {
        tcp::acceptor acceptor(executor);
        beast::error_code error = listen_on(acceptor, options.https_port);
        if (!error) return acceptor;
        // Waiting helps only when the port is taken; any other error, such as a lack of
        // permission, ends the attempt at once.
        if (error != net::error::address_in_use) {
            options.log("[PluginServer] Cannot bind :" + port + ": " + error_text(error));
            return std::nullopt;
        }
        // The limit counts tries, not waits: with bind_attempts at 3 there are three tries and two
        // waits between them. Zero still gives one try.
        if (attempt >= options.bind_attempts) {
            options.log("[PluginServer] Port " + port + " still in use after " +
                        delay_text(options.bind_retry_delay * options.bind_attempts) + " — giving up");
            return std::nullopt;
        }
        options.log("[PluginServer] Port " + port + " in use, retrying in " + delay_text(options.bind_retry_delay) +
                    " (attempt " + std::to_string(attempt) + "/" + std::to_string(options.bind_attempts) + ")...");
        // False means the wait was broken off because the server is ending, so this gives up
        // without another log line.
        if (!options.wait_retry(options.bind_retry_delay)) return std::nullopt;
    }
}

// Compares the text rather than the code, in lower case, so "Connection reset by peer" and "Broken
// pipe" are both found. It depends on the wording that error_text returns.
bool ordinary_disconnect(const beast::error_code& error) {
    std::string text = error_text(error);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("connection reset") != std::string::npos || text.find("broken pipe") != std::string::npos;
}

// The coroutine is detached, so it takes the TLS context and router as shared pointers by value;
// both stay alive for as long as the connection does.
net::awaitable<void> https_connection(tcp::socket socket, std::shared_ptr<ssl::context> tls, SharedRouter router,
                                      LogLine log) {
    ssl::stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    beast::get_lowest_layer(stream).expires_after(handshake_timeout);
    auto [handshake_error] = co_await stream.async_handshake(ssl::stream_base::server, use_tuple);
    // A client that fails or abandons the handshake is dropped without a log line.
    if (handshake_error) co_return;
    beast::error_code error = co_await serve_http(stream, *router);
    if (error && !ordinary_disconnect(error)) log("[PluginServer] Connection error: " + error_text(error));
    if (error) co_return;
    // A relay leaves the stream without a deadline, so the closing exchange gets a fresh one;
    // otherwise a peer that does not reply could hold the connection open. After an error the
    // exchange is skipped.
    beast::get_lowest_layer(stream).expires_after(handshake_timeout);
    co_await stream.async_shutdown(use_tuple);
}

net::awaitable<void> http_connection(tcp::socket socket, SharedRouter router) {
    beast::tcp_stream stream(std::move(socket));
    co_await serve_http(stream, *router);
    beast::error_code ignored;
    // Closes only the sending side, so the peer sees the end of the data already sent.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Writes "Accept error" at most once a second; the next line written counts
// the ones left out meanwhile. Used by one accept loop only.
class AcceptErrorLog {
public:
    explicit AcceptErrorLog(LogLine log) : log_(std::move(log)) {}

    void report(const beast::error_code& error) {
        auto now = std::chrono::steady_clock::now();
        // The flag lets the very first error through, whatever the clock's starting value. With
        // errors every 100 ms from 0.0 s, the first is written, the nine up to 0.9 s are counted,
        // and the one at 1.0 s is written with "(9 more left out)".
        if (written_once_ && now - last_written_ < std::chrono::seconds(1)) {
            ++left_out_;
            return;
        }
        std::string line = "[PluginServer] Accept error: " + error_text(error);
        if (left_out_ > 0) line += " (" + std::to_string(left_out_) + " more left out)";
        log_(line);
        written_once_ = true;
        last_written_ = now;
        left_out_ = 0;
    }

private:
    LogLine log_;
    std::chrono::steady_clock::time_point last_written_;
    bool written_once_ = false;
    std::size_t left_out_ = 0;
};

// A connection that went away before it was taken is no reason to wait;
// anything else (out of file handles, memory or buffers) fails again at once.
bool worth_a_pause(const beast::error_code& error) { return error != net::error::connection_aborted; }

// Without TLS, only a listener that no longer works ends the server.
bool listener_broken(const beast::error_code& error) {
    return error == net::error::bad_descriptor || error == net::error::invalid_argument ||
           error == net::error::not_socket;
}

// Limits failing accepts to about ten a second, so the loop does not spin while the cause lasts.
constexpr auto accept_pause = std::chrono::milliseconds(100);

// Each connection is served on a strand of its own. Accept errors are
// reported and accepting goes on after a short pause.
net::awaitable<void> accept_connections(tcp::acceptor acceptor, net::any_io_executor io,
                                        std::shared_ptr<ssl::context> tls, SharedRouter router, LogLine log) {
    AcceptErrorLog error_log(log);
    net::steady_timer pause(acceptor.get_executor());
    for (;;) {
        // The new socket is bound to the strand made here, so its handlers do not run at the same
        // time as each other, even if several threads run the io_context.
        auto [error, socket] = co_await acceptor.async_accept(net::make_strand(io), use_tuple);
        // Tested first because it means the acceptor was cancelled or closed: an ordinary end, not
        // an error to report.
        if (error == net::error::operation_aborted) co_return;
        // A null `tls` marks the plain HTTP server. With TLS the same errors are reported and
        // accepting continues after the pause.
        if (error && !tls && listener_broken(error))
            co_return log("[PluginServer] HTTP server error: " + error_text(error));
        if (error) {
            error_log.report(error);
            if (!worth_a_pause(error)) continue;
            pause.expires_after(accept_pause);
            auto [waited] = co_await pause.async_wait(use_tuple);
            if (waited == net::error::operation_aborted) co_return;
            continue;
        }
        // Relayed frames are small and interactive: no coalescing delay.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // Taken before the socket is moved, since the order in which the spawn call's arguments
        // are evaluated is not fixed.
        auto executor = socket.get_executor();
        if (tls) net::co_spawn(executor, https_connection(std::move(socket), tls, router, log), net::detached);
        else net::co_spawn(executor, http_connection(std::move(socket), router), net::detached);
    }
}

std::optional<std::uint16_t> serve_https(net::any_io_executor io, const fs::path& plugin_root, const CertPair& certs,
                                         const ServerOptions& options) {
    // The certificate is loaded before the port is bound, so a bad pair leaves no listener behind.
    auto tls = load_tls_config(certs);
    if (!tls) {
        options.log(tls.error());
        return std::nullopt;
    }
    auto acceptor = bind_https(net::make_strand(io), options);
    if (!acceptor) return std::nullopt;
    // Asked from the socket, as the configured port may be 0.
    const std::uint16_t port = acceptor->local_endpoint().port();
    options.log("[PluginServer] HTTPS ready: https://localhost:" + std::to_string(port) +
                "  (serving: " + quoted_form(plugin_root.string()) + ")");
    auto router = std::make_shared<const Router>(build_app(plugin_root, options));
    // Copied out first because the acceptor is moved into the coroutine below.
    auto executor = acceptor->get_executor();
    net::co_spawn(executor, accept_connections(std::move(*acceptor), io, tls.value(), router, options.log),
                  net::detached);
    return port;
}

std::optional<std::uint16_t> serve_plain_http(net::any_io_executor io, const fs::path& plugin_root,
                                              const ServerOptions& options) {
    const std::string port = std::to_string(options.http_port);
    options.log("[PluginServer] office-addin-dev-certs not found → HTTP fallback (port " + port + ")");
    options.log("[PluginServer] To enable HTTPS run: cd kestrine-plugin/excel && npx office-addin-dev-certs install");
    auto router = std::make_shared<const Router>(build_app(plugin_root, options));
    options.log("[PluginServer] Starting HTTP on http://127.0.0.1:" + port +
                "/  (serving: " + quoted_form(plugin_root.string()) + ")");
    tcp::acceptor acceptor(net::make_strand(io));
    // A single try: unlike the HTTPS path, a port in use is not waited for.
    if (auto error = listen_on(acceptor, options.http_port)) {
        options.log("[PluginServer] Failed to bind port " + port + ": " + error_text(error));
        return std::nullopt;
    }
    const std::uint16_t bound = acceptor.local_endpoint().port();
    auto executor = acceptor.get_executor();
    // The null TLS context makes the accept loop serve plain connections.
    net::co_spawn(executor, accept_connections(std::move(acceptor), io, nullptr, router, options.log), net::detached);
    return bound;
}

}  // namespace

void write_to_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Always returns true, so a retry loop using it goes on until its attempts run out.
bool sleep_through(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    return true;
}

// run() returns as soon as it has no work, so the guard has to exist before the thread starts; it
// keeps the loop alive until the first listener is spawned.
ServerThread::ServerThread() : guard_(net::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

bool ServerThread::wait_unless_ending(std::chrono::milliseconds delay) {
    std::unique_lock lock(wait_mutex_);
    // Returns true when the full delay passed and false once `ending_` is set. The predicate is
    // also tested before sleeping, so a wait that begins after end_waits returns false at once.
    return !wait_signal_.wait_for(lock, delay, [this] { return ending_; });
}

void ServerThread::end_waits() {
    {
        // Setting the flag under the lock means a waiter cannot miss it between testing and
        // falling asleep. It is not reset, so later waits fail too.
        std::lock_guard lock(wait_mutex_);
        ending_ = true;
    }
    wait_signal_.notify_all();
}

// stop() makes run() return without waiting for open connections. The join must finish before the
// io_context is destroyed, and it means the last owner must not let go on the server's own thread.
ServerThread::~ServerThread() {
    guard_.reset();
    io_.stop();
    thread_.join();
}

namespace {

// Tests and benches only: KESTRINE_TEST_PLUGIN_PORTS="HTTPS,HTTP" moves the server off its
// fixed ports, so that a private copy of the application runs beside another one.
void apply_test_ports(ServerOptions& options) {
    const char* ports = std::getenv("KESTRINE_TEST_PLUGIN_PORTS");
    unsigned https = 0, http = 0;
    // Both numbers must be present and in range, or both ports stay as they were. The range is
    // tested before narrowing: 70000 would otherwise wrap to 4464.
    if (!ports || std::sscanf(ports, "%u,%u", &https, &http) != 2 || https > 65535 || http > 65535) return;
    options.https_port = static_cast<std::uint16_t>(https);
    options.http_port = static_cast<std::uint16_t>(http);
}

}  // namespace

void start(Application& app, fs::path plugin_root) {
    app.state().manage(PluginServerThread{std::make_shared<ServerThread>()});
    std::shared_ptr<ServerThread> server = app.state().get<PluginServerThread>()->thread;
    // The task shares ownership of the server, so the io_context outlives a bind still in
    // progress. `app` is held by reference and must outlive the task.
    app.runtime().spawn_blocking([&app, server, plugin_root = std::move(plugin_root)] {
        // The add-ins and the certificate are best effort: the server starts whatever came of them.
        try {
            setup::sync_office_plugins(app, plugin_root);
            setup::ensure_dev_certs();
        } catch (const std::exception& error) {
            write_to_stderr(std::string("[PluginServer] Add-in and certificate setup failed: ") + error.what());
        }
        ServerOptions options;
        apply_test_ports(options);
        // Replaces the retry wait with one that end_waits can interrupt. The certificate lookup
        // comes after ensure_dev_certs, so a set generated a moment ago is already used for HTTPS.
        options.wait_retry = [server](std::chrono::milliseconds delay) { return server->wait_unless_ending(delay); };
        (void)serve(server->io(), plugin_root, find_dev_certs(), options);
    });
}

void stop_waiting(Application& app) {
    // Does nothing when start has not run. It ends the bind retry but leaves open connections
    // alone.
    if (auto* server = app.state().get<PluginServerThread>()) server->thread->end_waits();
}

std::optional<std::uint16_t> serve(net::io_context& io, const fs::path& plugin_root,
                                   const std::optional<CertPair>& certs, const ServerOptions& options) {
    // OpenSSL's process-wide set-up; once made, later calls keep it.
    OPENSSL_init_ssl(0, nullptr);
    std::error_code error;
    // A folder that already exists is not an error.
    fs::create_directories(plugin_root, error);
    if (error) {
        options.log("[PluginServer] Failed to create plugins dir: " + error_text(error));
        return std::nullopt;
    }
    // The choice is made once: when certificates are given but HTTPS cannot start, there is no
    // fallback to plain HTTP.
    if (certs) return serve_https(io.get_executor(), plugin_root, *certs, options);
    return serve_plain_http(io.get_executor(), plugin_root, options);
}

}  // namespace kestrine::plugin_server
