// The bridge socket end to end: real Unix sockets in a temporary data folder, clients that
// send raw bytes on threads of their own while the test's main thread runs the event loop.
#include "BridgeTestSupport.h"
#include "LibraryTestSupport.h"
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/StrictJSON.h"

#include <QTest>

#include <fmt/format.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace orvel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t largestRequest = 2'097'151;  // bytes before the newline

std::string statusLine() {
    return fmt::format(
        R"({{"appRunning":true,"appVersion":"{}","captureEnabled":true,"sourceCaptureEnabled":false,"type":"status","v":1}})"
        "\n",
        AppPaths::appVersion());
}

// A status request of exactly `size` bytes, padded inside a string.
std::string statusOfSize(std::size_t size) {
    const std::string head = R"({"type":"status","pad":")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

Script drip(std::string_view text, std::chrono::milliseconds every) {
    Script script;
    for (const char byte : text) {
        script.parts.push_back({std::string(1, byte), script.parts.empty() ? 0ms : every});
    }
    return script;
}

mode_t modeOf(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Leaves a socket file behind, as a crashed run would.
void leaveStaleSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class BridgeSocketTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        bridge->setStatus([this] {
            ++statusCalls;
            return nlohmann::json{{"captureEnabled", true}, {"sourceCaptureEnabled", false}};
        });
        bridge->start();
        ASSERT_GE(bridge->listenFD(), 0);
    }

    int statusCalls = 0;
};

// ---- Framing, limits and deadlines ----

TEST_F(BridgeSocketTest, RawStreamsGetTheExactReplyOrACloseWithoutAByte) {
    struct Case {
        std::string_view name;
        Script script;
        std::optional<std::string> reply;  // nothing: closed without a byte
        bool heldUntilDeadline = false;    // closed by the 2-second deadline
    };
    const std::string status = R"({"type":"status"})";
    std::vector<Case> cases;
    cases.push_back({"status line", line(status), statusLine()});
    cases.push_back({"no newline, writing side shut",
                     Script{.parts = {{status, 0ms}}, .shutDownWriting = true, .readReply = true}, statusLine()});
    cases.push_back({"second line ignored", line(status + "\n" + status), statusLine()});
    cases.push_back({"carriage return before the newline", line(status + "\r"), statusLine()});
    cases.push_back({"unknown type", line(R"({"type":"nope"})"),
                     std::string(R"({"code":"bad_request","message":"unknown type","type":"error","v":1})") + "\n"});
    cases.push_back({"largest request", line(statusOfSize(largestRequest)), statusLine()});
    cases.push_back({"one byte over the limit", line(statusOfSize(largestRequest + 1)), std::nullopt});
    cases.push_back({"nothing sent", Script{.parts = {}, .shutDownWriting = false, .readReply = true}, std::nullopt,
                     true});
    cases.push_back({"partial object, then silence",
                     Script{.parts = {{R"({"type":)", 0ms}}, .shutDownWriting = false, .readReply = true},
                     std::nullopt, true});
    cases.push_back({"a byte every 500 ms", drip(status + "\n", 500ms), std::nullopt, true});
    cases.push_back({"lone newline", line(""), std::nullopt});
    cases.push_back({"array", line("[" + status + "]"), std::nullopt});
    cases.push_back({"not JSON", line("type=status"), std::nullopt});
    cases.push_back({"trailing comma", line(R"({"type":"status",})"), std::nullopt});
    cases.push_back({"invalid UTF-8 in a string", line("{\"type\":\"status\",\"x\":\"\xff\"}"), std::nullopt});

    // All at once: a slow client holds up nobody else.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<RawClient>(socketPath(), c.script));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Outcome& outcome = clients[i]->finish();
        ASSERT_TRUE(outcome.connected) << c.name;
        EXPECT_TRUE(outcome.closed) << c.name;
        EXPECT_EQ(outcome.received, c.reply.value_or("")) << c.name;
        if (c.heldUntilDeadline) {
            EXPECT_GE(outcome.closedAfter, 1900ms) << c.name;
        }
    }
}

TEST_F(BridgeSocketTest, AReplyNeverReadDoesNotDelayTheNextClient) {
    const std::string megabyte(1024 * 1024, 'm');
    bridge->setStatus([&] {
        ++statusCalls;
        return statusCalls == 1 ? nlohmann::json{{"blob", megabyte}} : nlohmann::json::object();
    });
    RawClient stalled(socketPath(), Script{.parts = {{R"({"type":"status"})" "\n", 0ms}},
                                           .shutDownWriting = false, .readReply = false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusCalls == 1; }, 3000));

    const Outcome next = exchange(line(R"({"type":"status"})"));
    EXPECT_TRUE(next.received.starts_with(R"({"appRunning":true,)")) << next.received.substr(0, 80);
    EXPECT_TRUE(next.received.ends_with("}\n"));

    // The stalled reply's writer was still waiting then, and gives up on its own.
    pollfd entry{.fd = stalled.fd(), .events = 0, .revents = 0};
    ASSERT_EQ(::poll(&entry, 1, 0), 0) << "the stalled connection closed before the next client was served";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            entry.revents = 0;
            return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
        }, 5000));
}

// Mended: connections were held to a bound of 16, the rest waiting in the listen queue, so
// idle clients delayed a request by their 2-second deadlines in turn. Now many are held side by
// side and a request that comes meanwhile is answered while every idle one is still open.
TEST_F(BridgeSocketTest, ARequestIsAnsweredWhileManyIdleConnectionsAreOpen) {
    constexpr int idleCount = 50;
    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
        const int fd = connectWithin(socketPath(), 500ms);
        if (fd < 0) {
            ADD_FAILURE() << "idle connection " << i << " was not taken";
            break;
        }
        idle.push_back(fd);
    }
    const Outcome answer = exchange(line(R"({"type":"status"})"));
    EXPECT_EQ(answer.received, statusLine());
    // Answered well before the idle connections' own deadlines: not one of them had to end first.
    const auto stillOpen = std::ranges::count_if(idle, [](int fd) { return !closedByServer(fd); });
    EXPECT_EQ(stillOpen, idleCount);
    // Each idle one still ends at its own deadline.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::ranges::all_of(idle, closedByServer); }, 5000));
    for (const int fd : idle) {
        ::close(fd);
    }
}

// A bridge server of its own on a socket in a temporary folder, answering every request that
// decodes with {"ok":true}. Its limits make the bound small, and unless asked otherwise no time
// passes before a connection that has sent nothing counts as silent: only the bytes say who is.
class BoundServer {
public:
    static constexpr std::string_view answer = "{\"ok\":true}\n";

    explicit BoundServer(std::size_t connections, std::chrono::milliseconds silentAfter = 0ms) {
        FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener.get(), 64), 0);
        BridgeServer::Limits limits;
        limits.connections = connections;
        limits.silentAfter = silentAfter;
        limits.readDeadline = 60s;  // no request here is ended by its deadline
        server = std::make_unique<BridgeServer>(
            [this](BridgeServer::Request request) { server->reply(request.connection, R"({"ok":true})"); }, limits);
        server->listen(std::move(listener));
    }
    ~BoundServer() {
        server.reset();
        for (const int fd : opened) {
            ::close(fd);
        }
    }

    // A connection that has sent `bytes`; it is closed with the server.
    int connectSending(std::string_view bytes) {
        const int fd = connectWithin(path, 1s);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            opened.push_back(fd);
            if (!bytes.empty()) {
                EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
            }
        }
        return fd;
    }
    void close(int fd) {
        std::erase(opened, fd);
        ::close(fd);
    }

    TempFolder folder;
    const fs::path path = folder / "bound.sock";
    std::vector<int> opened;
    std::unique_ptr<BridgeServer> server;
};

// Reads what the server has sent on a connection so far into `received`; true once the server
// has closed it. A reset adds "<reset>".
bool readUntilClosed(int fd, std::string& received) {
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return false;
        }
        received += "<reset>";
        return true;
    }
}

// At the bound, a new connection takes the place of the one that has sent nothing for longest:
// however many idle connections a client opens, a request still gets in.
TEST(BridgeServerBound, AtTheBoundTheConnectionSilentLongestGivesWay) {
    constexpr std::size_t bound = 4;
    BoundServer bounded(bound);
    constexpr std::size_t idleCount = 10;
    std::vector<int> idle;
    for (std::size_t i = 0; i < idleCount; ++i) {
        idle.push_back(bounded.connectSending(""));
    }
    RawClient client(bounded.path, line(R"({"type":"status"})"));
    EXPECT_EQ(client.finish().received, BoundServer::answer);
    // The request's connection took the place of the seventh idle one, the last three are held.
    for (std::size_t i = 0; i < idleCount; ++i) {
        const bool gaveWay = i < idleCount - (bound - 1);
        if (gaveWay) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return closedByServer(idle[i]); }, 2000)) << "idle connection " << i;
        } else {
            EXPECT_FALSE(closedByServer(idle[i])) << "idle connection " << i;
        }
    }
}

// A connection counts as silent only once it has been open its while with nothing sent: a
// client between its connect and its write keeps its place until then.
TEST(BridgeServerBound, AConnectionJustTakenIsNotSilentBeforeItsWhile) {
    constexpr auto silentAfter = 300ms;
    BoundServer bounded(1, silentAfter);
    const auto start = SteadyClock::now();
    const int idle = bounded.connectSending("");
    RawClient waiting(bounded.path, line(R"({"type":"status"})"));
    EXPECT_EQ(waiting.finish().received, BoundServer::answer);
    EXPECT_GE(SteadyClock::now() - start, silentAfter) << "the idle connection gave way before its while";
    EXPECT_TRUE(closedByServer(idle));
}

// Mended: with the places full of clients that reconnect sending one byte, about one valid
// request in ten was reset. Accepting several waiting connections in a row, the server counted
// the one it had just taken, whose request it had not read yet, as silent, and the next accept
// closed it. Here every request is sent before the server takes any, behind and between
// one-byte clients that leave and come back as soon as their byte is read.
TEST(BridgeServerBound, EveryRequestSentIsAnsweredWhileOneByteClientsFillThePlaces) {
    constexpr std::size_t bound = 4;
    BoundServer bounded(bound);
    std::vector<int> oneByte;
    for (std::size_t i = 0; i < bound; ++i) {
        oneByte.push_back(bounded.connectSending("{"));
    }
    // Read, so every place is held by a client that has sent something.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::ranges::all_of(oneByte, [](int fd) { return unreadBytes(fd) == 0; }); }, 5000));

    const std::string request = std::string(R"({"type":"status"})") + "\n";
    std::vector<int> requests;
    for (int i = 0; i < 6; ++i) {
        requests.push_back(bounded.connectSending(request));
        oneByte.push_back(bounded.connectSending("{"));
        oneByte.push_back(bounded.connectSending("{"));
    }
    std::vector<std::string> received(requests.size());
    std::vector<bool> ended(requests.size(), false);
    const bool allEnded = QTest::qWaitFor(
        [&] {
            // A one-byte client whose byte was read leaves and joins the queue again.
            for (int& fd : oneByte) {
                if (unreadBytes(fd) == 0 || closedByServer(fd)) {
                    bounded.close(fd);
                    fd = bounded.connectSending("{");
                }
            }
            for (std::size_t i = 0; i < requests.size(); ++i) {
                ended[i] = ended[i] || readUntilClosed(requests[i], received[i]);
            }
            return std::ranges::all_of(ended, std::identity());
        },
        10'000);
    EXPECT_TRUE(allEnded);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(received[i], BoundServer::answer) << "request " << i;
    }
}

// A connection that has sent part of its request is not silent, however long ago its bytes
// came: at the bound the waiting connections give way among themselves, and the partial
// requests, completed afterwards, are all answered.
TEST(BridgeServerBound, AConnectionThatSentHalfARequestKeepsItsPlace) {
    constexpr std::size_t bound = 4;
    BoundServer bounded(bound);
    std::vector<int> halves;
    for (std::size_t i = 0; i + 1 < bound; ++i) {
        halves.push_back(bounded.connectSending(R"({"type":)"));
    }
    const int leaving = bounded.connectSending("{");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return unreadBytes(leaving) == 0 && std::ranges::all_of(halves, [](int fd) { return unreadBytes(fd) == 0; }); },
        5000));
    // Idle newcomers wait in the queue; one place comes free, and the server takes them in one
    // after another, each taking the place of the silent one before it.
    std::vector<int> newcomers;
    for (int i = 0; i < 4; ++i) {
        newcomers.push_back(bounded.connectSending(""));
    }
    bounded.close(leaving);
    const auto halfDropped = [&] { return std::ranges::any_of(halves, closedByServer); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return closedByServer(newcomers[0]) || halfDropped(); }, 5000));
    EXPECT_FALSE(halfDropped()) << "a half-sent request was dropped for a newcomer";
    const std::string rest = std::string(R"("status"})") + "\n";
    for (const int fd : halves) {
        ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    }
    for (const int fd : halves) {
        std::string received;
        EXPECT_TRUE(QTest::qWaitFor([&] { return readUntilClosed(fd, received); }, 5000));
        EXPECT_EQ(received, BoundServer::answer);
    }
}

// Connections one after another read into the buffer the one before gave back: each must see
// its own bytes only, whatever size or fate the last one had.
TEST_F(BridgeSocketTest, RequestsOneAfterAnotherSeeOnlyTheirOwnBytes) {
    const std::string status = R"({"type":"status"})";
    const std::string unknown =
        std::string(R"({"code":"bad_request","message":"unknown type","type":"error","v":1})") + "\n";
    struct Step {
        std::string_view name;
        Script script;
        std::optional<std::string> reply;
    };
    const Step steps[] = {
        {"largest request", line(statusOfSize(largestRequest)), statusLine()},
        {"short request in two parts",
         Script{.parts = {{R"({"type":)", 0ms}, {R"("nope"})" "\n", 50ms}}, .shutDownWriting = false,
                .readReply = true},
         unknown},
        {"one byte over the limit", line(statusOfSize(largestRequest + 1)), std::nullopt},
        {"the tail of a large request alone", line(R"(xxxx"})"), std::nullopt},
        {"no newline, writing side shut", Script{.parts = {{status, 0ms}}, .shutDownWriting = true, .readReply = true},
         statusLine()},
        {"largest request again", line(statusOfSize(largestRequest)), statusLine()},
        {"invalid after a valid one", line(R"({"type":"status",})"), std::nullopt},
        // The library's parser would stop at the NUL and take what came before.
        {"a NUL after the object", line(status + std::string("\0junk", 5)), std::nullopt},
        {"status", line(status), statusLine()},
    };
    for (const Step& step : steps) {
        const Outcome outcome = exchange(step.script);
        ASSERT_TRUE(outcome.connected) << step.name;
        EXPECT_TRUE(outcome.closed) << step.name;
        EXPECT_EQ(outcome.received, step.reply.value_or("")) << step.name;
    }
}

TEST_F(BridgeSocketTest, APeerOfAnotherUserIsClosedUnread) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    // Open the folders and the socket to everybody, so only the peer check stands in the way.
    for (fs::path folder = root / "data"; folder != root.path().parent_path(); folder = folder.parent_path()) {
        ::chmod(folder.c_str(), 0755);
    }
    ::chmod(socketPath().c_str(), 0666);

    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Raw system calls: they change this process only, with nothing else to tell.
        const gid_t nobody = 65534;
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, nobody) != 0 ||
            ::syscall(SYS_setuid, nobody) != 0) {
            ::_exit(2);
        }
        int outcome = -1;  // bytes read, or -errno
        const int fd = connectTo(socketPath());
        if (fd < 0) {
            ::_exit(3);
        }
        const char request[] = "{\"type\":\"status\"}\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        outcome = n < 0 ? -errno : static_cast<int>(n);
        [[maybe_unused]] const auto ignored = ::write(results[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(results[1]);
    int outcome = 1;
    pollfd entry{.fd = results[0], .events = POLLIN, .revents = 0};
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::poll(&entry, 1, 0) == 1; }, 5000));
    ASSERT_EQ(::read(results[0], &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
    ::close(results[0]);
    int exitStatus = 0;
    ::waitpid(child, &exitStatus, 0);
    ASSERT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << "child status " << exitStatus;

    EXPECT_TRUE(outcome == 0 || outcome == -ECONNRESET) << outcome;  // closed, not a byte
    QTest::qWait(100);
    EXPECT_EQ(statusCalls, 0);
    EXPECT_EQ(exchange(line(R"({"type":"status"})")).received, statusLine());  // this user still gets in
}

// ---- Decoding ----

TEST(BridgeServerDecode, AcceptsExactlyWhatTheStrictReaderAccepts) {
    const auto nested = [](int depth) {
        return R"({"a":)" + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    const std::string cases[] = {
        "{}",
        R"({"type":"status"})",
        " \t{\"a\":1}\r",
        R"({"a":1,})",
        R"({"a":1}/* note */)",
        R"({"a":NaN})",
        "{'a':1}",
        "{\"a\":\"\xff\"}",
        "{\"a\":\"\x01\"}",
        R"({"a":"\ud800"})",
        R"({"a":"\ud83d\ude00"})",
        R"({"a":"\"[[[{{"})",
        R"({"[":"]","{":"}"})",
        R"({"s":")" + std::string(600, '[') + R"("})",
        nested(512),
        nested(513),
        "[]",
        R"("x")",
        "1",
        R"({"a":1}{"b":2})",
        "\xEF\xBB\xBF{\"a\":1}",
        R"({"a":1e400,"b":-0,"c":18446744073709551616})",
        R"({"a":1,"a":2})",
        R"({"a\u0000b":true})",
        "",
    };
    for (const std::string& text : cases) {
        const auto decoded = BridgeServer::decode(text);
        EXPECT_EQ(decoded.has_value(), StrictJSON::accepts(text, StrictJSON::TopLevel::object)) << text.substr(0, 60);
        if (decoded) {
            EXPECT_TRUE(decoded->is_object());
        }
    }
    EXPECT_TRUE(BridgeServer::decode(nested(512)));
    EXPECT_FALSE(BridgeServer::decode(nested(513)));
}

// ---- Lifecycle ----

TEST_F(BridgeSocketTest, StartTwiceStopAndRestartKeepOneOwnerOnlySocket) {
    const int listening = bridge->listenFD();
    const ino_t first = inodeOf(socketPath());
    bridge->start();
    EXPECT_EQ(bridge->listenFD(), listening);
    EXPECT_EQ(inodeOf(socketPath()), first);
    EXPECT_EQ(modeOf(socketPath()), S_IFSOCK | 0600);

    bridge->stop();
    EXPECT_EQ(bridge->listenFD(), -1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    EXPECT_EQ(connectTo(socketPath()), -1);
    bridge->stop();  // closed already: nothing happens

    bridge->start();
    ASSERT_GE(bridge->listenFD(), 0);
    EXPECT_EQ(modeOf(socketPath()), S_IFSOCK | 0600);
    EXPECT_EQ(exchange(line(R"({"type":"status"})")).received, statusLine());
}

TEST_F(BridgeSocketTest, AStaleSocketFileIsReplacedAndAnyOtherFileKept) {
    bridge->stop();
    leaveStaleSocket(socketPath());
    bridge->start();
    ASSERT_GE(bridge->listenFD(), 0);
    EXPECT_EQ(exchange(line(R"({"type":"status"})")).received, statusLine());

    bridge->stop();
    {
        std::ofstream(socketPath()) << "not a socket";
    }
    LogRecorder log;
    bridge->start();
    EXPECT_EQ(bridge->listenFD(), -1);
    EXPECT_TRUE(log.contains(fmt::format("bridge socket failed: {}", EADDRINUSE)));
    std::ifstream kept(socketPath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a socket");
}

TEST_F(BridgeSocketTest, APathTooLongForTheAddressIsRefusedAndCreatesNothing) {
    bridge->stop();
    // Folders whose socket path is 107 bytes (fits with its zero) and 108 bytes (does not).
    const auto folderFor = [&](std::size_t socketPathLength) {
        const std::size_t base = (root / "d").string().size();
        const std::size_t folderLength = socketPathLength - std::string_view("/bridge.sock").size();
        fs::path folder = root / ("d" + std::string(folderLength - base, 'x'));
        fs::create_directories(folder);
        return folder;
    };
    const fs::path fits = folderFor(107);
    const fs::path tooLong = folderFor(108);
    ASSERT_EQ((fits / "bridge.sock").string().size(), 107u);
    ASSERT_EQ((tooLong / "bridge.sock").string().size(), 108u);

    {
        ScopedEnv data("ORVEL_DATA_DIR", fits.string());
        bridge->start();
        ASSERT_GE(bridge->listenFD(), 0);
        RawClient client(fits / "bridge.sock", line(R"({"type":"status"})"));
        EXPECT_EQ(client.finish().received, statusLine());
        bridge->stop();
        EXPECT_FALSE(fs::exists(fits / "bridge.sock"));
    }
    {
        ScopedEnv data("ORVEL_DATA_DIR", tooLong.string());
        LogRecorder log;
        bridge->start();
        EXPECT_EQ(bridge->listenFD(), -1);
        EXPECT_TRUE(log.contains("error bridge: bridge socket failed: 36")) << ::testing::PrintToString(log.lines());
        const std::string full = (tooLong / "bridge.sock").string();
        for (const std::size_t kept : {full.size(), std::size_t{107}, std::size_t{103}}) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(full.substr(0, kept)))) << full.substr(0, kept);
        }
    }
}

// ---- Hand-off to the main thread ----

// Field 22 of /proc/<pid>/stat, read here independently of the bridge.
std::optional<std::uint64_t> processStartTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return std::stoull(field);
}

TEST_F(BridgeSocketTest, TheHandlerSeesTheClientProcess) {
    std::optional<BridgePeer> seen;
    bridge->setHandleMCP([&](const nlohmann::json&, const BridgePeer& peer, BrowserBridge::ReplyHandler reply) {
        seen = peer;
        reply({{"text", "ok"}});
    });
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = connectTo(socketPath());
        const char request[] = "{\"type\":\"mcp.search\"}\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char reply[256];
        std::size_t length = 0;
        for (ssize_t n; length < sizeof reply && (n = ::recv(fd, reply + length, sizeof reply - length, 0)) > 0;) {
            length += static_cast<std::size_t>(n);
        }
        [[maybe_unused]] const auto ignored = ::write(results[1], reply, length);
        ::_exit(0);
    }
    ::close(results[1]);
    pollfd entry{.fd = results[0], .events = POLLIN, .revents = 0};
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::poll(&entry, 1, 0) == 1; }, 5000));
    char reply[256];
    const ssize_t length = ::read(results[0], reply, sizeof reply);
    ::close(results[0]);
    const auto childStart = processStartTime(child);  // a zombie still has its record
    ::waitpid(child, nullptr, 0);

    EXPECT_EQ(std::string(reply, static_cast<std::size_t>(std::max<ssize_t>(length, 0))), "{\"text\":\"ok\"}\n");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, child);
    EXPECT_EQ(seen->uid, ::getuid());
    EXPECT_EQ(seen->executable, fs::read_symlink("/proc/self/exe"));
    ASSERT_TRUE(childStart);
    EXPECT_EQ(seen->startTime, childStart);
}

TEST_F(BridgeSocketTest, AHandlerInANestedEventLoopGetsNoSecondRequest) {
    int calls = 0;
    bool inside = false;
    bool reentered = false;
    std::unique_ptr<RawClient> second;
    std::unique_ptr<RawClient> status;
    bridge->setHandleMCP([&](const nlohmann::json&, const BridgePeer&, BrowserBridge::ReplyHandler reply) {
        reentered = reentered || inside;
        const int call = ++calls;
        if (call == 1) {
            // As a dialog would: the event loop runs inside the handler while others arrive.
            inside = true;
            second = std::make_unique<RawClient>(socketPath(), line(R"({"type":"mcp.get","id":1})"));
            status = std::make_unique<RawClient>(socketPath(), line(R"({"type":"status"})"));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return second->delivered() && status->delivered(); }, 3000));
            QTest::qWait(200);
            EXPECT_EQ(statusCalls, 0) << "a request was handled inside the handler";
            inside = false;
        }
        reply({{"text", std::to_string(call)}});
    });
    RawClient first(socketPath(), line(R"({"type":"mcp.search"})"));
    EXPECT_EQ(first.finish().received, "{\"text\":\"1\"}\n");
    ASSERT_TRUE(second && status);
    EXPECT_EQ(second->finish().received, "{\"text\":\"2\"}\n");
    EXPECT_EQ(status->finish().received, statusLine());
    EXPECT_FALSE(reentered);
}

TEST_F(BridgeSocketTest, AHandlerThatDropsItsReplyClosesTheConnectionAndFreesTheBridge) {
    bridge->setHandleMCP([](const nlohmann::json&, const BridgePeer&, BrowserBridge::ReplyHandler) {});
    const Outcome dropped = exchange(line(R"({"type":"mcp.search"})"));
    EXPECT_TRUE(dropped.closed);
    EXPECT_EQ(dropped.received, "");
    EXPECT_EQ(exchange(line(R"({"type":"status"})")).received, statusLine());
}

TEST_F(BridgeSocketTest, RequestsTheBridgeNeverHandledAreAnsweredWithAnEmptyMap) {
    // The first waits in a handler that has not answered; the second waits behind it.
    std::vector<BrowserBridge::ReplyHandler> held;
    bridge->setHandleMCP([&](const nlohmann::json&, const BridgePeer&, BrowserBridge::ReplyHandler reply) {
        held.push_back(std::move(reply));
    });
    RawClient inHandler(socketPath(), line(R"({"type":"mcp.search"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, 3000));
    RawClient queued(socketPath(), line(R"({"type":"status"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued.delivered(); }, 3000));

    bridge.reset();
    EXPECT_EQ(inHandler.finish().received, "{}\n");
    EXPECT_EQ(queued.finish().received, "{}\n");
    EXPECT_EQ(statusCalls, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    held.front()(nlohmann::json{{"text", "late"}});  // too late, and harmless
}

} // namespace
} // namespace orvel::test
