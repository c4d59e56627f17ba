/*
 * Gives the updater tests a real HTTPS peer and real signatures without leaving the machine. The
 * server's constructor creates the certificates, binds a free loopback port and starts an accept
 * thread; each connection then gets a worker that handles one request and closes. Tests change the
 * answers while workers read them, so the routes and the list of seen requests share one mutex.
 * The destructor stops the accept thread before it joins the workers. A key object signs with its
 * own secret, so its signatures verify only against its own public key setting.
 */
#pragma once
// A local HTTPS server with its own test CA (made with the openssl tool), serving
// canned answers by path, and minisign keys and signatures made with libsodium.

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kestrine::test_support {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

// Tests fill this by position, as in {200, "{}", {}, false, 4000ms}, so the order of the fields
// matters to them.
struct CannedAnswer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool without_length = false;                    // chunked, no Content-Length
    std::chrono::milliseconds stall{0};             // silence before answering
};

struct SeenRequest {
    std::string target, accept, user_agent;
};

// ASSERT_EQ returns from this function only: a failed command marks the test as failed, but the
// caller carries on.
inline void run_or_fail(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

class UpdateServer {
public:
    UpdateServer() {
        auto dir = certs_.path().string();
        write_file(certs_.path() / "leaf.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        run_or_fail("cd " + dir + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                    "-keyout ca.key -out ca.pem -days 2 -subj /CN=Updater-Test-CA "
                    "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign");
        run_or_fail("cd " + dir + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                    "-keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1");
        // The extensions are added here, at signing, since the request made above does not carry
        // them.
        run_or_fail("cd " + dir + " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                    "-out leaf.pem -days 2 -extfile leaf.ext");
        tls_.use_certificate_chain_file(dir + "/leaf.pem");
        tls_.use_private_key_file(dir + "/leaf.key", net::ssl::context::pem);
        acceptor_.open(tcp::v4());
        // Port 0 lets the system pick a free port; url() reads the chosen one back.
        acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        accepting_ = std::thread([this] { accept_loop(); });
    }
    ~UpdateServer() {
        // Set before the wake-up connection below. The accept thread blocks until somebody
        // connects, and it must find the flag set when it returns from that accept, or it would go
        // on to wait for another client.
        stopping_ = true;
        boost::system::error_code ignored;
        tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ignored);
        // Only the accept thread adds to workers_, so the list is final once that thread has been
        // joined.
        accepting_.join();
        for (auto& worker : workers_) worker.join();
    }

    std::filesystem::path ca_file() const { return certs_.path() / "ca.pem"; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }
    // Replaces an earlier answer for the same path, which lets a test change what one address
    // serves.
    void answer(const std::string& path, CannedAnswer canned) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(canned);
    }
    std::vector<SeenRequest> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void accept_loop() {
        for (;;) {
            tcp::socket socket(io_);
            boost::system::error_code error;
            acceptor_.accept(socket, error);
            if (stopping_) return;
            if (!error) workers_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    void serve(tcp::socket socket) {
        net::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
        boost::system::error_code error;
        stream.handshake(net::ssl::stream_base::server, error);
        if (error) return;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(stream, buffer, request, error);
        if (error) return;
        CannedAnswer canned{404, "no such path"};
        {
            std::lock_guard lock(mutex_);
            // Recorded before the stall, so a request counts as seen even when the client gives up
            // waiting.
            seen_.push_back({std::string(request.target()), std::string(request[http::field::accept]),
                             std::string(request[http::field::user_agent])});
            // Copied, so that the lock is not held through the stall and the writing.
            if (auto it = routes_.find(std::string(request.target())); it != routes_.end()) canned = it->second;
        }
        // Sleeps in steps of 20 ms so that the destructor need not sit out a stall of several
        // seconds.
        for (auto until = std::chrono::steady_clock::now() + canned.stall;
             !stopping_ && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A stalled answer is dropped at shutdown; one without a stall is still sent.
        if (stopping_ && canned.stall.count()) return;
        http::response<http::string_body> response{static_cast<http::status>(canned.status), 11};
        for (const auto& [name, value] : canned.headers) response.set(name, value);
        response.body() = canned.body;
        // A chunked body leaves the client without a length in advance; prepare_payload() sets
        // Content-Length.
        if (canned.without_length) response.chunked(true);
        else response.prepare_payload();
        // The error is not looked at: a client may hang up early, for instance when the body
        // exceeds its size limit.
        http::write(stream, response, error);
        stream.shutdown(error);
    }

    TempDir certs_;
    // Declared before the acceptor, which is built on it and has to be destroyed first.
    net::io_context io_;
    net::ssl::context tls_{net::ssl::context::tls_server};
    tcp::acceptor acceptor_{io_};
    std::atomic<bool> stopping_{false};
    std::thread accepting_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::map<std::string, CannedAnswer> routes_;
    std::vector<SeenRequest> seen_;
};

// A minisign key pair; signatures in the prehashed (BLAKE2b-512) form.
class MinisignKey {
public:
    MinisignKey() {
        // sodium_init() returns 1 when the library was already initialised, so only a negative
        // result is a failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_.data(), secret_.data());
        randombytes_buf(key_id_.data(), key_id_.size());
    }

    // The base64 of the two-line public-key file, as the updater setting holds it.
    std::string public_key_setting() const {
        // Two letters, 8 bytes of key id and 32 bytes of public key: 42 bytes before encoding.
        std::string key = "Ed" + bytes(key_id_) + bytes(public_);
        return base64::encode("untrusted comment: minisign public key\n" + base64::encode(key) + "\n");
    }

    // The base64 of the signature file, as a signed feed carries it.
    std::string signature_of(const std::string& data) const {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash;
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                           nullptr, 0);
        std::array<std::uint8_t, crypto_sign_BYTES> signature, global;
        crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_.data());
        std::string comment = "timestamp:0\tfile:update.tar.gz";
        // The second signature covers the first one together with the trusted comment, so neither
        // can be exchanged alone.
        std::string signed_comment = bytes(signature) + comment;
        crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const std::uint8_t*>(signed_comment.data()),
                             signed_comment.size(), secret_.data());
        // "ED" marks a signature over the hash, while the public key is marked "Ed". The key id is
        // the same in both, which ties the signature to its key.
        return base64::encode("untrusted comment: signature from minisign secret key\n" +
                              base64::encode("ED" + bytes(key_id_) + bytes(signature)) + "\ntrusted comment: " +
                              comment + "\n" + base64::encode(bytes(global)) + "\n");
    }

private:
    template <std::size_t N>
    static std::string bytes(const std::array<std::uint8_t, N>& data) {
        return std::string(reinterpret_cast<const char*>(data.data()), N);
    }
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_;
    std::array<std::uint8_t, 8> key_id_;
};

}  // namespace kestrine::test_support
