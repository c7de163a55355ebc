/*
 * Runs an HTTP server on a free loopback port in its own thread and plays back prepared answers,
 * so that a client can be tested against exact bytes, splits and pauses. A test stores a Script
 * under a path, lets the client send its request, then reads what arrived from recorded(). The
 * handler records the request and copies the script under the mutex, then streams the copy without
 * it. The flag for a departed client is atomic and stays set for the life of the server.
 */
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::test {

// A scripted AI server on 127.0.0.1: each path answers with a status, a content type and
// body pieces that are written (and flushed as one chunk each) in order, with an optional
// pause before each. Every request is recorded.
class FakeAIServer {
public:
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds pauseBefore{0};
    };
    // With no pieces the answer has the status and headers but an empty body, even when endless is
    // set.
    struct Script {
        int status = 200;
        std::string contentType = "text/event-stream";
        std::vector<Piece> pieces;
        bool endless = false; // repeat the last piece until the client goes away
        std::map<std::string, std::string> headers;
    };
    struct Recorded {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        httplib::Params params; // the query
    };

    // A JSON answer written in one piece.
    static Script json(int status, std::string body, std::map<std::string, std::string> headers = {}) {
        Script script;
        script.status = status;
        script.contentType = "application/json";
        script.pieces = {{std::move(body), std::chrono::milliseconds(0)}};
        script.headers = std::move(headers);
        return script;
    }

    // Returns once the server is running, or after five seconds at the latest, so that a test can
    // send requests at once.
    FakeAIServer() {
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            Script script;
            {
                // The lock covers only the record and the copy; held during the streaming, a long
                // pause would block script() and recorded().
                std::lock_guard lock(mutex_);
                // Recorded before the lookup, so a request to a path without a script, answered
                // with 404, is counted too.
                recorded_.push_back({request.method, request.path, request.headers, request.body, request.params});
                const auto found = scripts_.find(request.path);
                if (found == scripts_.end()) {
                    response.status = 404;
                    return;
                }
                script = found->second;
            }
            response.status = script.status;
            for (const auto& [name, value] : script.headers) {
                response.set_header(name, value);
            }
            // The script is captured by value because this callback runs after the handler has
            // returned and its local is gone.
            response.set_chunked_content_provider(script.contentType, [this, script](std::size_t, httplib::DataSink& sink) {
                for (std::size_t i = 0;; ++i) {
                    if (i >= script.pieces.size()) {
                        if (!script.endless || script.pieces.empty()) {
                            break;
                        }
                        // Steps back to the last piece. With three pieces the index goes 0, 1, 2,
                        // then 3 is turned into 2 again and again.
                        i = script.pieces.size() - 1;
                    }
                    const Piece& piece = script.pieces[i];
                    std::this_thread::sleep_for(piece.pauseBefore);
                    // A departed client is noticed only at a write, so the pause of the next piece
                    // delays the flag.
                    if (!sink.is_writable() || !sink.write(piece.bytes.data(), piece.bytes.size())) {
                        clientLeft_ = true;
                        // False breaks the connection off without the closing chunk that done()
                        // sends.
                        return false;
                    }
                }
                sink.done();
                return true;
            });
        };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        // Binding happens before the thread starts, so the port is known by the time the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FakeAIServer() {
        // The stop makes listen_after_bind() return; without it the join would wait forever.
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string baseURL(std::string_view path = "/v1") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Replaces an earlier script for the path. An answer already under way keeps its own copy.
    void script(const std::string& path, Script script) {
        std::lock_guard lock(mutex_);
        scripts_[path] = std::move(script);
    }
    // Returns a copy, so later requests do not change what the caller holds.
    std::vector<Recorded> recorded() const {
        std::lock_guard lock(mutex_);
        return recorded_;
    }
    bool clientLeft() const { return clientLeft_; }

    // Waits (with a deadline) until the server notices that the client went away.
    bool waitForClientToLeave(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!clientLeft_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return clientLeft_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Mutable so that the const recorded() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::vector<Recorded> recorded_;
    std::atomic<bool> clientLeft_ = false;
};

} // namespace orvel::test
