/*
 * Checks BridgeClient::send against listeners on Unix sockets in temporary data folders: what it
 * writes, which replies it accepts, how long it waits and whom it refuses to talk to. A test first
 * makes a DataFolder, which points ORVEL_DATA_DIR at itself, then usually a FakeTavra on the
 * socket path in it, and then calls send, which finds the socket through the environment. Each
 * failure shows as std::nullopt, so several tests also measure time, to tell a refusal at once
 * from a wait that ran out.
 */
#include "BridgeClient/BridgeClient.h"
#include "OrvelCore/Base/BridgeSocket.h"
#include "FakeTavra.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;
using test::Behaviour;
using test::DataFolder;
using test::FakeTavra;
using test::bindAt;
using test::socketIn;

// `reply` is the raw bytes the server sends, line feed included where the case has one; `expected`
// is empty when send must return nothing.
struct ReplyCase {
    const char* name;
    std::string reply;
    std::optional<json> expected;
};

TEST(BridgeClientTests, RepliesFromTheServerAreDecodedOnlyWhenTheyAreOneObject) {
    // The first string alone is longer than the limit. The second leaves 1000 bytes of room, and
    // the object's wrapping and line feed take 12 of them.
    const std::string big(BridgeClient::replyLimit + 100'000, 'x');
    const std::string underLimit(BridgeClient::replyLimit - 1'000, 'y');
    // The NUL case passes its length, 7 bytes of object plus NUL and line feed, because a plain
    // literal would end at the NUL.
    const std::vector<ReplyCase> cases = {
        {"object and line feed", "{\"text\":\"hi\",\"n\":1}\n", json{{"text", "hi"}, {"n", 1}}},
        {"object at end of stream without line feed", "{\"a\":true}", json{{"a", true}}},
        {"spaces around the object", "  {\"a\":[1,2]}  \n", json{{"a", {1, 2}}}},
        {"array", "[1,2]\n", std::nullopt},
        {"string", "\"text\"\n", std::nullopt},
        {"number", "42\n", std::nullopt},
        {"empty reply", "", std::nullopt},
        {"bytes after the line feed", "{\"a\":1}\n{\"b\":2}\n", std::nullopt},
        {"not JSON", "hello\n", std::nullopt},
        {"NUL inside", std::string("{\"a\":1}\0\n", 9), std::nullopt},
        {"duplicate keys keep the last", "{\"a\":1,\"a\":2}\n", json{{"a", 2}}},
        {"object cut at 4 MiB", "{\"text\":\"" + big + "\"}\n", std::nullopt},
        {"object just under 4 MiB", "{\"text\":\"" + underLimit + "\"}\n", json{{"text", underLimit}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        FakeTavra server(socketIn(folder), Behaviour{.reply = c.reply});
        const auto reply = BridgeClient::send(json{{"type", "status"}}, 2s);
        EXPECT_EQ(reply, c.expected);
        // Holds for the refused replies too: the request went out whole, so the nothing came from
        // judging the reply.
        EXPECT_EQ(server.received(), std::vector<std::string>{"{\"type\":\"status\"}\n"});
    }
}

TEST(BridgeClientTests, TheRequestIsOneCompactLine) {
    DataFolder folder;
    FakeTavra server(socketIn(folder), Behaviour{.reply = "{}\n"});
    // The quotes and the line feed inside the query must be escaped, or the request would break
    // into two lines. The curly quotes check text outside ASCII.
    const json request = {{"type", "mcp.search"}, {"query", "a \"b\"\n“c”"}, {"limit", 5}, {"client", "An AI tool"}};
    EXPECT_EQ(BridgeClient::send(request, 2s), json::object());
    ASSERT_EQ(server.received().size(), 1u);
    const std::string line = server.received().front();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // None of the values holds a colon followed by a space, so finding one would mean the JSON was
    // written with padding.
    EXPECT_EQ(line.find(": "), std::string::npos);
    EXPECT_EQ(json::parse(line), request);
}

TEST(BridgeClientTests, NothingIsReturnedAtOnceWhenNobodyListens) {
    DataFolder folder;
    {
        SCOPED_TRACE("no socket file");
        const auto start = SteadyClock::now();
        EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 5s), std::nullopt);
        // Far below the 5 s allowed, so the client cannot have waited for its time-out.
        EXPECT_LT(SteadyClock::now() - start, 1s);
    }
    {
        SCOPED_TRACE("stale socket file without a listener");
        // Closing a bound Unix socket leaves its file behind, so the path exists but a connection
        // to it is refused.
        const int fd = bindAt(socketIn(folder));
        ::close(fd);
        ASSERT_TRUE(std::filesystem::exists(socketIn(folder)));
        const auto start = SteadyClock::now();
        EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 5s), std::nullopt);
        EXPECT_LT(SteadyClock::now() - start, 1s);
    }
    {
        SCOPED_TRACE("data folder missing");
        test::ScopedEnv env("ORVEL_DATA_DIR", (folder.path() / "missing").string());
        EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 5s), std::nullopt);
    }
}

TEST(BridgeClientTests, ASilentServerIsGivenUpAtTheTimeOut) {
    DataFolder folder;
    // Part of an object arrives, then neither a line feed nor the end of the stream, so only the
    // time-out can end the wait.
    FakeTavra server(socketIn(folder), Behaviour{.reply = "{\"partial\":", .close = false});
    const auto start = SteadyClock::now();
    EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 0.3s), std::nullopt);
    const auto elapsed = SteadyClock::now() - start;
    // The lower bound shows that the partial reply did not end the wait early; the upper one
    // leaves slack for a slow machine.
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 1500ms);
}

TEST(BridgeClientTests, AServerThatClosesWithoutReadingDoesNotEndTheProcess) {
    // A request far larger than the socket buffers: the write meets the closed connection.
    DataFolder folder;
    FakeTavra server(socketIn(folder), Behaviour{.reply = "", .close = true, .readRequest = false});
    const json request = {{"type", "mcp.search"}, {"query", std::string(16 * 1024 * 1024, 'q')}};
    // Getting here is part of the check: an unhandled SIGPIPE from the write would kill the whole
    // test program.
    EXPECT_EQ(BridgeClient::send(request, 2s), std::nullopt);
}

TEST(BridgeClientTests, TheSocketIsFoundInTheDataFolderTheEnvironmentNames) {
    DataFolder first("first");
    DataFolder second("second");  // its ORVEL_DATA_DIR is the one in force
    // Both folders have a live listener, so a wrong choice shows up as the other name and not just
    // as a missing reply.
    FakeTavra wrong(socketIn(first), Behaviour{.reply = "{\"who\":\"first\"}\n"});
    FakeTavra right(socketIn(second), Behaviour{.reply = "{\"who\":\"second\"}\n"});
    EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 2s), (json{{"who", "second"}}));
    {
        // Without the override: $XDG_DATA_HOME/Tavra.
        test::ScopedEnv unset("ORVEL_DATA_DIR", std::nullopt);
        test::ScopedEnv xdg("XDG_DATA_HOME", first.path().string());
        std::filesystem::create_directories(first.path() / "Tavra");
        FakeTavra xdgServer(first.path() / "Tavra" / BridgeSocket::fileName, Behaviour{.reply = "{\"who\":\"xdg\"}\n"});
        EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 2s), (json{{"who", "xdg"}}));
    }
}

TEST(BridgeClientTests, APathTooLongForAnAddressIsNeverCutAndConnected) {
    // The data folder's socket path is longer than sun_path holds; a listener sits on the name
    // the path would be cut to. The client must neither reach it nor wait.
    DataFolder base;
    std::filesystem::path folder = base.path();
    // Each turn adds two characters. With a sun_path of 108 bytes and a short base, the full path
    // ends at 112 or 113 characters, a few too many.
    while (folder.string().size() + 1 + BridgeSocket::fileName.size() < sizeof(sockaddr_un::sun_path) + 4) {
        folder /= "d";
    }
    std::filesystem::create_directories(folder);
    const std::string full = (folder / BridgeSocket::fileName).string();
    ASSERT_GE(full.size(), sizeof(sockaddr_un::sun_path));
    // One byte less than the array, as a cut path would keep room for its NUL. The check below
    // makes sure that only the file name was shortened, so the impostor can bind in the same
    // folder.
    const std::string cut = full.substr(0, sizeof(sockaddr_un::sun_path) - 1);
    ASSERT_EQ(std::filesystem::path(cut).parent_path(), folder);
    FakeTavra impostor(cut, Behaviour{.reply = "{\"who\":\"impostor\"}\n"});

    test::ScopedEnv env("ORVEL_DATA_DIR", folder.string());
    const auto start = SteadyClock::now();
    EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 2s), std::nullopt);
    EXPECT_LT(SteadyClock::now() - start, 500ms);
}

TEST(BridgeClientTests, AListenerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a listener as another user";
    }
    DataFolder folder;
    const int listener = bindAt(socketIn(folder));
    // The child writes a byte once it listens. Without that wait the client could be refused for
    // want of a listener, and the test would pass for the wrong reason.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group.
    if (child == 0) {
        // The kernel records the listener's credentials at listen().
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listener, 8) != 0) {
            ::_exit(2);
        }
        ::write(ready[1], "r", 1);
        // The child answers with a proper object, so a client that skipped the owner check would
        // return it and fail the test.
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            char buffer[256];
            ::recv(connection, buffer, sizeof buffer, 0);
            const char reply[] = "{\"text\":\"from nobody\"}\n";
            ::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
            ::close(connection);
        }
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(BridgeClient::send(json{{"type", "mcp.get"}, {"id", 1}}, 2s), std::nullopt);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(listener);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(BridgeClientTests, RequestsThatCannotBeEncodedAreNotSent) {
    DataFolder folder;
    FakeTavra server(socketIn(folder), Behaviour{.reply = "{}\n"});
    // These bytes are not valid UTF-8, so they have no JSON encoding. The next request can be
    // encoded but is an array, not an object.
    EXPECT_EQ(BridgeClient::send(json{{"query", std::string("\xff\xfe")}}, 1s), std::nullopt);
    EXPECT_EQ(BridgeClient::send(json::array({1}), 1s), std::nullopt);
    // A proper request to the same server is answered, so the two failures above came from the
    // requests.
    EXPECT_EQ(BridgeClient::send(json{{"type", "status"}}, 2s), json::object());
}

} // namespace
} // namespace orvel
