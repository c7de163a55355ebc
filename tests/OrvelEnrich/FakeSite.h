/*
 * Two local servers for the link preview tests, both on the loopback address with a port chosen by
 * the system. FakeSite routes requests through httplib and logs each one, so a test can check what
 * was asked for as well as what came back. RawResponder works on a bare socket and sends fixed
 * bytes whatever the request says. Each runs on its own thread from constructor to destructor, and
 * the destructor stops the server before joining.
 */
#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvel::test {

using namespace std::chrono_literals;

// A web site on 127.0.0.1 that writes down every request it gets, before any routing.
class FakeSite {
public:
    using Handler = httplib::Server::Handler;
    struct Seen {
        std::string path;
        std::string userAgent;
        std::string accept;
    };

    FakeSite() {
        // Logging here also catches paths that have no route; Unhandled then lets normal routing
        // answer them.
        server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            const std::lock_guard lock(mutex_);
            seen_.push_back({request.path, request.get_header_value("User-Agent"),
                             request.get_header_value("Accept")});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Binding comes before the thread starts, so the port is known as soon as the constructor
        // returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits until the server really runs, because httplib's stop does nothing before that and
        // the destructor's join would then hang.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~FakeSite() {
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // The server is already listening when routes are added, so add them before the first request
    // is sent.
    void on(const std::string& path, Handler handler) { server_.Get(path, std::move(handler)); }
    void page(const std::string& path, std::string html, std::string type = "text/html; charset=utf-8",
              int status = 200) {
        on(path, [html = std::move(html), type = std::move(type), status](const auto&, httplib::Response& r) {
            r.status = status;
            r.set_content(html, type);
        });
    }
    void bytes(const std::string& path, Bytes data, std::string type = "image/png") {
        on(path, [data = std::move(data), type = std::move(type)](const auto&, httplib::Response& r) {
            r.set_content(reinterpret_cast<const char*>(data.data()), data.size(), type);
        });
    }
    void redirect(const std::string& path, std::string location, int status = 302) {
        on(path, [location = std::move(location), status](const auto&, httplib::Response& r) {
            r.status = status;
            r.set_header("Location", location);
        });
    }

    // Returns a copy, so callers can loop over it while new requests come in.
    std::vector<Seen> seen() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& s : seen()) {
            out.push_back(s.path);
        }
        return out;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Answers every connection with the same bytes: for responses the HTTP library would not send
// (no Content-Type at all).
class RawResponder {
public:
    explicit RawResponder(std::string response) : response_(std::move(response)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing leaves the port at 0, which makes bind choose a free one; getsockname then reads
        // it back in network byte order.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(listener_, nullptr, nullptr);
                // A failed accept ends the loop, and so does a connection that arrives during
                // shutdown, which is closed unanswered.
                if (client < 0 || stopping_) {
                    if (client >= 0) {
                        ::close(client);
                    }
                    return;
                }
                // One read is made and its content ignored. Closing after the send marks the end
                // of a response without a length, and MSG_NOSIGNAL keeps a client that hung up
                // from killing the test process.
                char request[4096];
                (void)::recv(client, request, sizeof request, 0);
                (void)::send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~RawResponder() {
        // Set before shutdown wakes the blocked accept, so that the thread sees it and returns.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int port() const { return port_; }

private:
    std::string response_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace orvel::test
