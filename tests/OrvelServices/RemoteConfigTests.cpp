/*
 * Tests a config client that downloads a JSON file and its detached Ed25519 signature, checks
 * them, stores the bytes in a data folder and reports a newer payload through onChange. The
 * fixture gives each test a fresh key pair, a local HTTP server, an empty temporary folder and a
 * log sink. A test sets what the server answers, builds a client, lets refreshAndWait() run the
 * event loop until the client reports back, then compares current(), the recorded changes, the log
 * lines and the cache file. Building a second client on the same folder plays the part of another
 * launch. Server threads and the test thread share state, so the request list and the log lines
 * sit behind mutexes.
 */
#include "OrvelServices/Secrets/RemoteConfig.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Secrets/SensitiveDetector.h"
#include "support/FifoRelease.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <mutex>
#include <thread>

namespace orvel {
namespace {

using namespace std::chrono_literals;

// ---- an Ed25519 key pair made for the test

class SigningKey {
public:
    // The object owns the key and frees it in the destructor, so copying is deleted: two copies
    // would free the same key twice.
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string publicKeyBase64() const {
        // An Ed25519 public key is 32 raw bytes. The length goes in as the buffer's capacity and
        // comes back as the bytes written.
        Bytes raw(32);
        std::size_t length = raw.size();
        EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_, raw.data(), &length), 1);
        raw.resize(length);
        return Base64::encode(raw);
    }

    // Gives the Base64 form of the 64-byte signature, which is 88 characters long. The message is
    // signed byte for byte, so one added space or line end needs a new signature.
    std::string signatureBase64(std::string_view message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        Bytes signature(64);
        std::size_t length = signature.size();
        const ByteView bytes = asBytes(message);
        // The digest argument stays null because Ed25519 takes the message itself, not a hash made
        // beforehand. For the same reason the signature comes from the one-shot EVP_DigestSign and
        // not from update and final calls.
        EXPECT_EQ(EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_), 1);
        EXPECT_EQ(EVP_DigestSign(context, signature.data(), &length, bytes.data(), bytes.size()), 1);
        EVP_MD_CTX_free(context);
        return Base64::encode(signature);
    }

private:
    EVP_PKEY* key_;
};

// ---- the publisher's server, on 127.0.0.1 at a port the system picks

class FakeRulesServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    struct Seen {
        std::string path;
        // Empty when the request carried no such header at all, which is different from a header
        // with an empty value.
        std::optional<std::string> userAgent;
    };

    // The order matters: routes are in place before listening starts, and binding comes before the
    // thread so that port_ is set once and never written while the server runs. The wait at the
    // end means a test's first request finds a server that is already listening.
    FakeRulesServer() {
        server_.Get("/rules.json", [this](const httplib::Request& request, httplib::Response& response) {
            // Recorded before the handler runs, so a request counts even when its handler blocks
            // or never finishes its body.
            record(request);
            handler(rules_)(request, response);
        });
        server_.Get("/rules.json.sig", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            handler(signature_)(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~FakeRulesServer() { stop(); }

    // May be called more than once: after the join the thread is no longer joinable, so the
    // destructor does nothing more when a test has already stopped the server.
    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rules.json"; }

    void onRules(Handler h) { set(rules_, std::move(h)); }
    void onSignature(Handler h) { set(signature_, std::move(h)); }

    // Builds a handler that gives the same answer each time. The body is moved into the closure,
    // so the handler does not depend on the caller's string.
    static Handler text(std::string body, int status = 200) {
        return [body = std::move(body), status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "text/plain");
        };
    }

    // Serves `body` and its signature by `key`.
    void serveSigned(const std::string& body, const SigningKey& key) {
        onRules(text(body));
        // The line end is outside the signed bytes and follows the Base64 text, so tests that
        // serve through here also need the client to accept it.
        onSignature(text(key.signatureBase64(body) + "\n"));
    }

    // Returns a copy made under the lock, because server threads may still be appending.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        std::optional<std::string> userAgent;
        if (request.has_header("User-Agent")) {
            userAgent = request.get_header_value("User-Agent");
        }
        seen_.push_back({request.path, userAgent});
    }
    void set(Handler& slot, Handler h) {
        std::lock_guard lock(mutex_);
        slot = std::move(h);
    }
    // Copies the slot under the lock and lets the caller run the copy after the lock is gone. A
    // handler that waits or streams for long therefore blocks neither seen() nor a change of
    // handler. A slot that was never set answers 404.
    Handler handler(const Handler& slot) {
        std::lock_guard lock(mutex_);
        return slot ? slot : text("not found", 404);
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards the two handler slots and the list of requests, which the server's threads and the
    // test thread both touch.
    std::mutex mutex_;
    Handler rules_;
    Handler signature_;
    std::vector<Seen> seen_;
};

// ---- fixture

std::string payloadJson(double issuedAt, int v = 1, std::string_view more = "") {
    // std::to_string writes a double with six decimals, so payloadJson(100) gives
    // {"v":1,"issuedAt":100.000000}. `more` goes in raw before the closing brace and must bring
    // its own leading comma.
    return "{\"v\":" + std::to_string(v) + ",\"issuedAt\":" + std::to_string(issuedAt) + std::string(more) +
           "}";
}

class RemoteConfigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A process may hold one application object, so one that another suite has made is kept.
        if (QCoreApplication::instance() == nullptr) {
            // QCoreApplication keeps referring to argc and argv after its constructor, so they are
            // static and live as long as it does.
            static int argc = 1;
            static char name[] = "OrvelUITests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // lives for the whole process
        }
    }

    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string;
        // afterwards it holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavra-remote-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dataDirectory_ = pattern;
        previousSink_ =
            setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
                // Lines of other categories are dropped, so tests can compare the whole list
                // without noise from elsewhere. The lock covers lines logged from other threads.
                if (category == "config") {
                    std::lock_guard lock(logMutex_);
                    lines_.push_back(std::string(rawValue(level)) + ": " + std::string(message));
                }
            });
    }

    void TearDown() override {
        // The sink captures the fixture, so it has to be replaced before the fixture is destroyed.
        setLogSink(std::move(previousSink_));
        std::filesystem::remove_all(dataDirectory_);
    }

    std::unique_ptr<RemoteConfig> makeConfig(const std::string& url, const std::string& key) {
        auto config = std::make_unique<RemoteConfig>(url, key, dataDirectory_);
        // Set after the constructor has already loaded the cache, so changes_ records what a
        // refresh brings and not the cached payload. The closure holds the fixture, which outlives
        // the clients the tests create as locals.
        config->onChange = [this](const RemoteConfig::Payload& payload) {
            changes_.push_back(payload.issuedAt);
        };
        return config;
    }

    // Runs refresh() and the main loop until it reports back.
    static bool refreshAndWait(RemoteConfig& config) {
        QEventLoop loop;
        bool finished = false;
        // Connected before refresh() so that a report made during the call itself is caught too.
        // The loop is the context object, so the connection ends with it and cannot touch these
        // locals later.
        QObject::connect(&config, &RemoteConfig::refreshFinished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        // A client that never reports ends the wait after 30 seconds and the function returns
        // false, instead of hanging the run.
        QTimer::singleShot(30s, &loop, &QEventLoop::quit);
        config.refresh();
        // quit() has no effect on a loop that has not started. If refresh() reported at once,
        // exec() would sit until the timeout, so it is skipped.
        if (!finished) {
            loop.exec();
        }
        return finished;
    }

    std::vector<std::string> logLines() {
        std::lock_guard lock(logMutex_);
        return lines_;
    }

    std::filesystem::path cacheFile() const { return dataDirectory_ / "remote-config.json"; }

    // A missing file gives nullopt and an empty one an empty string, so tests can tell "not
    // written" from "written empty".
    std::optional<std::string> cacheBytes() const {
        std::ifstream in(cacheFile(), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a client is built.
    void writeCache(std::string_view bytes) const { std::ofstream(cacheFile(), std::ios::binary) << bytes; }

    SigningKey key_;
    FakeRulesServer server_;
    std::filesystem::path dataDirectory_;
    // The issuedAt of each payload passed to onChange, in order. It has no lock, which relies on
    // onChange being called on the test's thread.
    std::vector<double> changes_;

private:
    LogSink previousSink_;
    std::mutex logMutex_;
    std::vector<std::string> lines_;
};

// ---- tests

TEST_F(RemoteConfigTest, AcceptsASignedNewerFileCachesTheExactBytesAndCallsOnChange) {
    // The unknown "future" key and the three spaces after the last brace would be lost if the
    // cache were written from the parsed payload, so the byte comparison below proves the download
    // itself is stored. The second pattern has an unclosed bracket and must not spoil the rest of
    // the file.
    const std::string body =
        R"({"v":1,"issuedAt":1700000000.5,"minimumVersion":"0.2","flags":{"beta":true},)"
        R"("tlds":["dev"],"announcements":[{"id":"a1","title":"Hi","body":"Text","until":1800000000}],)"
        R"("sensitivePatterns":[{"kind":"genericAPIKey","name":"internal ids","regex":"\\bINT-[0-9]{6}\\b"},)"
        R"({"kind":"password","name":"broken","regex":"([a-z"}],"future":{"x":1}}   )";
    server_.serveSigned(body, key_);
    auto config = makeConfig(server_.url(), key_.publicKeyBase64());
    EXPECT_TRUE(config->goesOnline());
    EXPECT_FALSE(config->current().has_value());

    ASSERT_TRUE(refreshAndWait(*config));
    // Neither the unknown key nor the pattern that cannot compile may leave a log line.
    EXPECT_EQ(logLines(), std::vector<std::string>{});
    EXPECT_EQ(changes_, std::vector<double>{1700000000.5});
    ASSERT_TRUE(config->current().has_value());
    const RemoteConfig::Payload& payload = *config->current();
    EXPECT_EQ(payload.minimumVersion, "0.2");
    EXPECT_EQ(payload.flags, (std::map<std::string, bool>{{"beta", true}}));
    EXPECT_EQ(payload.tlds, std::vector<std::string>{"dev"});
    ASSERT_EQ(payload.announcements->size(), 1u);
    EXPECT_EQ(payload.announcements->front().until, 1800000000.0);
    EXPECT_EQ(payload.announcements->front().url, std::nullopt);
    EXPECT_EQ(cacheBytes(), body);

    // The patterns take effect; the one that does not compile is skipped.
    ASSERT_EQ(payload.sensitivePatterns->size(), 2u);
    EXPECT_EQ((*payload.sensitivePatterns)[1].compiled(), nullptr);
    EXPECT_EQ(SensitiveDetector::classify("INT-123456", *payload.sensitivePatterns),
              SensitiveKind::genericAPIKey);

    // The file with the build's User-Agent, the signature with the client's defaults.
    const auto seen = server_.seen();
    // One request for the file and one for its signature, in that order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/rules.json");
    EXPECT_EQ(seen[0].userAgent, "Tavra/" + AppPaths::appVersion());
    EXPECT_EQ(seen[1].path, "/rules.json.sig");
    EXPECT_EQ(seen[1].userAgent, std::nullopt);

    // Once per launch: a second call fetches nothing.
    config->refresh();
    // Gives anything the second call might have queued a chance to run before the requests are
    // counted again.
    QCoreApplication::processEvents();
    EXPECT_EQ(server_.seen().size(), 2u);

    // The next launch starts from the cache, before any network traffic.
    const RemoteConfig nextLaunch(server_.url(), key_.publicKeyBase64(), dataDirectory_);
    // refresh() is never called on this client, so its payload can come only from the cache file.
    ASSERT_TRUE(nextLaunch.current().has_value());
    EXPECT_EQ(nextLaunch.current()->issuedAt, 1700000000.5);
}

TEST_F(RemoteConfigTest, SignaturesThatDoNotVerifyAreRejectedAndLogged) {
    const SigningKey otherKey;
    const std::string body = payloadJson(100);
    const std::string signature = key_.signatureBase64(body);
    struct Case {
        std::string name;
        FakeRulesServer::Handler rules;
        FakeRulesServer::Handler signature;
    };
    // The second case pairs a file stamped 101 with the signature made for the one stamped 100.
    // The third puts a line end after character 40 of 88: white space inside the signature is
    // refused, though it is accepted around it. The 404 pages must end in the same log line as a
    // bad signature.
    const Case cases[] = {
        {"another key", FakeRulesServer::text(body), FakeRulesServer::text(otherKey.signatureBase64(body))},
        {"another body", FakeRulesServer::text(payloadJson(101)), FakeRulesServer::text(signature)},
        {"broken over two lines", FakeRulesServer::text(body),
         FakeRulesServer::text(signature.substr(0, 40) + "\n" + signature.substr(40))},
        {"not Base64", FakeRulesServer::text(body), FakeRulesServer::text("not a signature")},
        {"error pages", FakeRulesServer::text("<h1>Not Found</h1>", 404),
         FakeRulesServer::text("<h1>Not Found</h1>", 404)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.onRules(c.rules);
        server_.onSignature(c.signature);
        changes_.clear();
        // The log grows over the whole test, so each case compares only the lines added after this
        // count.
        const std::size_t before = logLines().size();
        auto config = makeConfig(server_.url(), key_.publicKeyBase64());
        ASSERT_TRUE(refreshAndWait(*config));
        const auto lines = logLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
                  std::vector<std::string>{"error: remote config signature invalid; ignored"});
        EXPECT_FALSE(config->current().has_value());
        EXPECT_TRUE(changes_.empty());
        // A file that fails the check must not reach the disk either, or the next launch would
        // start from it.
        EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    }
}

TEST_F(RemoteConfigTest, ASignatureWithLineEndsAroundItVerifies) {
    const std::string body = payloadJson(100);
    server_.onRules(FakeRulesServer::text(body));
    // Two spaces before and a carriage return with line feed after: both ends of the signature
    // text are trimmed before decoding.
    server_.onSignature(FakeRulesServer::text("  " + key_.signatureBase64(body) + "\r\n"));
    auto config = makeConfig(server_.url(), key_.publicKeyBase64());
    ASSERT_TRUE(refreshAndWait(*config));
    EXPECT_EQ(logLines(), std::vector<std::string>{});
    EXPECT_EQ(changes_, std::vector<double>{100});
}

TEST_F(RemoteConfigTest, TheSameFileAgainChangesNothing) {
    const std::string body = payloadJson(100);
    server_.serveSigned(body, key_);
    {
        auto firstLaunch = makeConfig(server_.url(), key_.publicKeyBase64());
        ASSERT_TRUE(refreshAndWait(*firstLaunch));
        ASSERT_EQ(changes_.size(), 1u);
    }
    // Setting the file's time back a day makes even a rewrite with identical bytes visible. Two
    // writes moments apart could otherwise be hard to tell from one.
    const auto old = std::filesystem::file_time_type::clock::now() - 24h;
    std::filesystem::last_write_time(cacheFile(), old);
    changes_.clear();

    auto secondLaunch = makeConfig(server_.url(), key_.publicKeyBase64());
    ASSERT_TRUE(refreshAndWait(*secondLaunch));
    // Two launches with two requests each: the limit of one fetch belongs to the client object, so
    // the second one does download and then finds a stamp of 100 that is not newer than its own.
    EXPECT_EQ(server_.seen().size(), 4u);
    EXPECT_EQ(logLines(), std::vector<std::string>{});
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(std::filesystem::last_write_time(cacheFile()), old);
    EXPECT_EQ(secondLaunch->current()->issuedAt, 100);
}

TEST_F(RemoteConfigTest, WrongVersionsAndStampsThatAreNotNewerAreIgnoredSilently) {
    struct Case {
        std::string name;
        // Both the starting content of the cache and what must be there afterwards; nullopt means
        // no file before and none after.
        std::optional<std::string> cached;
        std::string served;
    };
    // A version other than 1 loses even with a newer stamp, 200 against 100. With no cache the
    // stamp has to be above 0, so 0 and -5 are refused on a first launch.
    const Case cases[] = {
        {"v 2, newer", payloadJson(100), payloadJson(200, 2)},
        {"v 0", std::nullopt, payloadJson(200, 0)},
        {"older", payloadJson(100), payloadJson(99)},
        {"first launch, issuedAt 0", std::nullopt, payloadJson(0)},
        {"first launch, negative issuedAt", std::nullopt, payloadJson(-5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so that a case without a cache really starts as a
        // first launch.
        std::filesystem::remove(cacheFile());
        if (c.cached) {
            writeCache(*c.cached);
        }
        server_.serveSigned(c.served, key_);
        changes_.clear();
        auto config = makeConfig(server_.url(), key_.publicKeyBase64());
        ASSERT_TRUE(refreshAndWait(*config));
        EXPECT_EQ(logLines(), std::vector<std::string>{});
        EXPECT_TRUE(changes_.empty());
        EXPECT_EQ(cacheBytes(), c.cached);
        EXPECT_EQ(config->current().has_value(), c.cached.has_value());
    }
}

TEST_F(RemoteConfigTest, OversizedBodiesAreRefusedWithoutReadingThemWhole) {
    // One byte over the limit, 1048577 in all. It is served with a valid signature, so size is the
    // one reason left to refuse it.
    const std::string tooLarge(RemoteConfig::rulesByteLimit + 1, ' ');
    struct Case {
        std::string name;
        FakeRulesServer::Handler rules;
        FakeRulesServer::Handler signature;
        std::string line;
    };
    // A body with no length that never ends: reading it whole would never finish.
    const FakeRulesServer::Handler endless = [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            // Sixteen chunks of 65536 bytes make exactly 1048576, so the seventeenth crosses the
            // limit. Once the client drops the connection, write() fails and its false result ends
            // the stream.
            const std::string chunk(64 * 1024, ' ');
            return sink.write(chunk.data(), chunk.size());
        });
    };
    const std::string body = payloadJson(100);
    // The two downloads have separate limits: 2048 characters are far too many for a signature,
    // whose limit is 1024 bytes, although the file beside it is small and valid.
    const Case cases[] = {
        {"with a length", FakeRulesServer::text(tooLarge),
         FakeRulesServer::text(key_.signatureBase64(tooLarge)),
         "info: remote config not updated: the response is larger than 1048576 bytes"},
        {"without a length", endless, FakeRulesServer::text("x"),
         "info: remote config not updated: the response is larger than 1048576 bytes"},
        {"signature", FakeRulesServer::text(body), FakeRulesServer::text(std::string(2048, 'A')),
         "info: remote config not updated: the response is larger than 1024 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.onRules(c.rules);
        server_.onSignature(c.signature);
        const std::size_t before = logLines().size();
        auto config = makeConfig(server_.url(), key_.publicKeyBase64());
        ASSERT_TRUE(refreshAndWait(*config));
        const auto lines = logLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
                  std::vector<std::string>{c.line});
        EXPECT_FALSE(config->current().has_value());
        EXPECT_TRUE(changes_.empty());
    }

    // Exactly at the limit is fine.
    std::string atLimit = body;
    // Pads with spaces after the closing brace, which JSON allows. The signature is made after the
    // padding and covers it, and the cache must keep it.
    atLimit.resize(RemoteConfig::rulesByteLimit, ' ');
    server_.serveSigned(atLimit, key_);
    auto config = makeConfig(server_.url(), key_.publicKeyBase64());
    ASSERT_TRUE(refreshAndWait(*config));
    EXPECT_EQ(changes_, std::vector<double>{100});
    EXPECT_EQ(cacheBytes(), atLimit);
}

TEST_F(RemoteConfigTest, AServerThatIsDownIsLoggedAndChangesNothing) {
    writeCache(payloadJson(100));
    const std::string url = server_.url();
    server_.stop();
    auto config = makeConfig(url, key_.publicKeyBase64());
    ASSERT_TRUE(refreshAndWait(*config));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("info: remote config not updated: ")) << lines[0];
    // The rest of the text depends on the system and the HTTP library, so only the fixed start and
    // the port are checked.
    EXPECT_NE(lines[0].find(std::to_string(server_.port())), std::string::npos) << lines[0];
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(config->current()->issuedAt, 100);
    EXPECT_EQ(cacheBytes(), payloadJson(100));
}

TEST_F(RemoteConfigTest, ASignedFileThatDoesNotDecodeIsRejectedWhole) {
    // The signatures are valid here, so decoding alone decides. An absent required key, such as
    // the announcement's title or the top-level v, gives the "missing" text; an unknown kind, a
    // string where a number belongs or JSON that is cut off gives the "format" text.
    const std::pair<std::string, std::string> cases[] = {
        {payloadJson(100, 1, R"(,"announcements":[{"id":"a","body":"b"}])"),
         "info: remote config not updated: The data couldn’t be read because it is missing."},
        {payloadJson(100, 1, R"(,"sensitivePatterns":[{"kind":"secret","name":"n","regex":"x"}])"),
         "info: remote config not updated: The data couldn’t be read because it isn’t in the correct "
         "format."},
        {R"({"v":"1","issuedAt":100})", "info: remote config not updated: The data couldn’t be read because "
                                        "it isn’t in the correct format."},
        {R"({"v":1)", "info: remote config not updated: The data couldn’t be read because it isn’t in the "
                      "correct format."},
        {R"({"issuedAt":100})",
         "info: remote config not updated: The data couldn’t be read because it is missing."},
    };
    for (const auto& [body, line] : cases) {
        SCOPED_TRACE(body);
        server_.serveSigned(body, key_);
        const std::size_t before = logLines().size();
        auto config = makeConfig(server_.url(), key_.publicKeyBase64());
        ASSERT_TRUE(refreshAndWait(*config));
        const auto lines = logLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
                  std::vector<std::string>{line});
        EXPECT_FALSE(config->current().has_value());
        // Decoding comes before the cache write, so one bad entry keeps the whole file off the
        // disk.
        EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    }
}

TEST_F(RemoteConfigTest, ACacheThatCannotBeWrittenKeepsTheOldPayload) {
    std::filesystem::remove_all(dataDirectory_); // the data folder is not created here
    server_.serveSigned(payloadJson(100), key_);
    auto config = makeConfig(server_.url(), key_.publicKeyBase64());
    ASSERT_TRUE(refreshAndWait(*config));
    // The message names just the file, not the folder it should have gone to.
    EXPECT_EQ(logLines(),
              std::vector<std::string>{
                  "info: remote config not updated: remote-config.json: No such file or directory"});
    // A payload that cannot be stored is not put to use: current() stays empty and onChange stays
    // silent, so memory and disk keep agreeing.
    EXPECT_FALSE(config->current().has_value());
    EXPECT_TRUE(changes_.empty());
}

TEST_F(RemoteConfigTest, ACorruptCacheGivesNoPayloadAndTheNextDownloadReplacesIt) {
    // Cut off before the stamp, so there is nothing to compare with and even a stamp as low as 3
    // counts as newer.
    writeCache("{\"v\":1,\"issuedAt\":");
    server_.serveSigned(payloadJson(3), key_);
    auto config = makeConfig(server_.url(), key_.publicKeyBase64());
    EXPECT_FALSE(config->current().has_value());
    ASSERT_TRUE(refreshAndWait(*config));
    EXPECT_EQ(changes_, std::vector<double>{3});
    EXPECT_EQ(cacheBytes(), payloadJson(3));
    // The unreadable cache is passed over without a log line, unlike one that is not a regular
    // file.
    EXPECT_EQ(logLines(), std::vector<std::string>{});
}

TEST_F(RemoteConfigTest, ACacheThatIsNoRegularFileIsRefusedAtOnceWithALogLine) {
    // Opening a FIFO for reading normally blocks until a writer appears, which would freeze the
    // launch inside the constructor. The folder checks the other kind of path that cannot be read
    // as a file. Each name also completes the expected log line.
    const std::pair<std::string_view, std::function<void()>> cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(cacheFile().c_str(), 0600), 0); }},
        {"a folder", [&] { std::filesystem::create_directory(cacheFile()); }},
    };
    for (const auto& [kind, make] : cases) {
        SCOPED_TRACE(kind);
        // remove_all takes away either kind, so the FIFO of the first case does not stop the
        // folder of the second from being made.
        std::filesystem::remove_all(cacheFile());
        make();
        const std::size_t before = logLines().size();
        std::unique_ptr<RemoteConfig> config;
        EXPECT_FALSE(test::neededFifoRelease(cacheFile(), [&] {
            config = makeConfig(server_.url(), key_.publicKeyBase64());
        }));
        EXPECT_FALSE(config->current().has_value());
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), fmt::format("error: remote config cache remote-config.json ignored: it is {}", kind));
    }
}

TEST_F(RemoteConfigTest, WithoutAUsableAddressOrKeyNothingIsFetched) {
    writeCache(payloadJson(100));
    const std::string key = key_.publicKeyBase64();
    // Keys must decode to exactly 32 bytes: "AAAA" gives 3, and the last case is one short at 31.
    // The key with a line end shows that keys, unlike signatures, are not trimmed.
    const std::pair<std::string, std::string> cases[] = {
        {"", key},
        {"not a url", key},
        {server_.url(), ""},
        {server_.url(), "AAAA"},
        {server_.url(), key + "\n"},
        {server_.url(), Base64::encode(Bytes(31, 7))},
    };
    for (const auto& [url, publicKey] : cases) {
        SCOPED_TRACE(url + " / " + publicKey);
        auto config = makeConfig(url, publicKey);
        EXPECT_FALSE(config->goesOnline()) << "what the privacy summary tells the user";
        // refresh() reports that it has finished even when it has nothing to fetch, so callers
        // need no special case for a client that stays offline.
        ASSERT_TRUE(refreshAndWait(*config));
        EXPECT_EQ(config->current()->issuedAt, 100); // the cached payload still applies
    }
    EXPECT_TRUE(server_.seen().empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{});

    // Plain HTTP to another machine is refused before any connection is made.
    auto config = makeConfig("http://example.com/rules.json", key);
    EXPECT_FALSE(config->goesOnline());
    ASSERT_TRUE(refreshAndWait(*config));
    // An address that parses but is not allowed gets an error line, while the unusable ones above
    // were silent; this is therefore the sole line in the log.
    EXPECT_EQ(logLines(),
              std::vector<std::string>{
                  "error: remote config address refused: only https (or http to this machine) is allowed"});
}

TEST_F(RemoteConfigTest, DestroyingItDuringADownloadCancelsQuietly) {
    // Shared with the server's handler, which may still be waking up after this test returns.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        // Set by the handler once the request has arrived. Waiting on a flag and not on the bare
        // notification also works when the handler gets there first.
        bool asked = false;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    server_.onRules([gate](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate->mutex);
        gate->asked = true;
        gate->changed.notify_all();
        // Waiting lets go of the mutex, so the test can see `asked` and later set `open`. The time
        // limit keeps the server's thread from blocking its join for good if the test stops early.
        gate->changed.wait_for(lock, 20s, [&] { return gate->open; });
        response.set_content(payloadJson(100), "application/json");
    });
    {
        auto config = makeConfig(server_.url(), key_.publicKeyBase64());
        config->refresh();
        // The event loop does not run during this wait, so the request has to leave without its
        // help. At the end of the block the lock is released first and the client destroyed after
        // it, with the download still held at the gate.
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, 20s, [&] { return gate->asked; }));
    }
    {
        std::lock_guard lock(gate->mutex);
        // Opened only after the client is gone, so the answer cannot have arrived before the
        // destruction.
        gate->open = true;
    }
    gate->changed.notify_all();
    // Delivers whatever the download may have queued for this thread; none of it may reach
    // onChange or the log.
    QCoreApplication::processEvents();
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{});
}

TEST(RemoteConfigUrls, OnlyHttpsOrLoopbackHttp) {
    // Plain HTTP needs a literal loopback address, and the whole 127 block counts. The name
    // localhost is refused, and so are hosts that merely begin like a loopback address, so
    // comparing prefixes would not be enough.
    const std::pair<std::string_view, bool> cases[] = {
        {"https://tavra.example/rules.json", true},
        {"http://127.0.0.1:8080/rules.json", true},
        {"http://127.1.2.3/rules.json", true},
        {"http://[::1]:8080/rules.json", true},
        {"http://localhost/rules.json", false},
        {"http://example.com/rules.json", false},
        {"http://127.0.0.1.example.com/rules.json", false},
        {"http://1270.0.0.1/rules.json", false},
        {"ftp://example.com/rules.json", false},
        {"file:///etc/rules.json", false},
        {"rules.json", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(RemoteConfig::isAllowedURL(url), allowed) << url;
    }
}

TEST(RemoteConfigUrls, TheSignatureAddsSigToTheLastPathSegment) {
    // The suffix goes on the path and not on the end of the text: a query stays behind it, a
    // fragment is dropped, and a closing slash stays last, so a/dir/ becomes a/dir.sig/. An
    // address without a path gets /.sig.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://h.example/rules.json", "https://h.example/rules.json.sig"},
        {"https://h.example/a/rules?channel=beta", "https://h.example/a/rules.sig?channel=beta"},
        {"https://h.example/a/dir/", "https://h.example/a/dir.sig/"},
        {"https://h.example/r.json#part", "https://h.example/r.json.sig"},
        {"https://h.example", "https://h.example/.sig"},
    };
    for (const auto& [url, signature] : cases) {
        EXPECT_EQ(RemoteConfig::signatureURL(url), signature) << url;
    }
}

} // namespace
} // namespace orvel
