/*
 * Runs the two companion programs as real processes, feeds their standard input and checks what
 * comes out. Most tests walk a table: runProgram starts the program with a case's input,
 * replyLines or replyFrame decodes the output, and the result is compared with the expected JSON.
 * A DataFolder comes first, because the started program finds its socket through the environment
 * it inherits. With no FakeTavra in that folder the program must answer by itself; with one, the
 * test also checks the request that reached it. The last test starts both programs by hand to
 * watch them while they wait for input.
 */
#include "FakeTavra.h"
#include "ProgramRun.h"
#include "support/CoreLimit.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel {
namespace {

using nlohmann::json;
using test::Behaviour;
using test::DataFolder;
using test::FakeTavra;
using test::runProgram;
using test::socketIn;

// ---- tavra-mcp ----

// The output lines, each decoded.
std::vector<json> replyLines(const std::string& output) {
    std::vector<json> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);
        // EXPECT_NE records the failure but goes on, so the break is needed: npos + 1 wraps to 0,
        // and the loop would start again from the first line for ever.
        EXPECT_NE(end, std::string::npos) << "unterminated reply: " << output.substr(start);
        if (end == std::string::npos) {
            break;
        }
        // Text that is not JSON makes parse throw, which also fails the test that called.
        lines.push_back(json::parse(output.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// Builds the result the program should give for a tool call. The isError member is present only
// for errors, so a reply that carried it as false would not compare equal.
json toolText(const std::string& text, bool isError) {
    json result = {{"content", json::array({{{"type", "text"}, {"text", text}}})}};
    if (isError) {
        result["isError"] = true;
    }
    return result;
}

// Without arguments the member is left out altogether, which is a different message from one with
// an empty object.
json callLine(int id, const std::string& tool, std::optional<json> arguments) {
    json params = {{"name", tool}};
    if (arguments) {
        params["arguments"] = *arguments;
    }
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}};
}

// `input` is the whole standard input of one run, and `expected` is its replies in order. An empty
// list means that the program must stay silent.
struct LinesCase {
    const char* name;
    std::string input;
    std::vector<json> expected;
};

TEST(TavraMCPTests, MessagesWithoutTavraAreAnsweredAsTheProtocolSays) {
    DataFolder folder;  // nobody listens in it
    // The replies carry "jsonrpc" even where a case's request left it out, since the program
    // neither checks it nor copies it from the request.
    const auto result = [](int id, json value) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", value}}; };
    const auto error = [](json id, int code, const char* message) {
        return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
    };
    // Only the version differs between the initialize replies; the rest repeats the program's own
    // texts word for word, so a change there must be made here as well.
    const auto initialized = [](const char* version) {
        return json{{"protocolVersion", version},
                    {"capabilities", {{"tools", json::object()}}},
                    {"serverInfo", {{"name", "tavra"}, {"version", "0.1.0"}}},
                    {"instructions", "Read-only access to the user's clipboard history in Tavra. Each request "
                                     "needs the user's approval."}};
    };
    // A null id is still an id and gets its reply, while a message without one is a notification
    // and gets none, whatever its method. In the unreadable case an empty line, an array, plain
    // text, a cut object and a batch are passed over, and only id 3 is answered. Versions given as
    // a number, or params given as a string, count as not asked for and yield the default. The
    // separate "\n" literals are needed because a raw string would keep the backslash as text.
    const std::vector<LinesCase> cases = {
        {"ping with a string id", R"({"jsonrpc":"2.0","id":"a1","method":"ping"})" "\n",
         {json{{"jsonrpc", "2.0"}, {"id", "a1"}, {"result", json::object()}}}},
        {"ids come back with their type",
         R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n" R"({"jsonrpc":"2.0","id":null,"method":"ping"})" "\n",
         {result(7, json::object()), json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", json::object()}}}},
        {"notifications get nothing",
         R"({"jsonrpc":"2.0","method":"ping"})" "\n" R"({"jsonrpc":"2.0","method":"nope"})" "\n"
         R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n",
         {}},
        {"unreadable lines are skipped", "\n[]\nnot json\n{\"id\":1,\"method\":\"ping\"\n[{\"id\":2,\"method\":\"ping\"}]\n"
         R"({"id":3,"method":"ping"})" "\n",
         {result(3, json::object())}},
        {"carriage return before the line feed", "{\"id\":1,\"method\":\"ping\"}\r\n", {result(1, json::object())}},
        {"last line without a line feed", "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}",
         {result(1, json::object()), result(2, json::object())}},
        {"initialize without params", R"({"id":1,"method":"initialize"})" "\n", {result(1, initialized("2025-06-18"))}},
        {"initialize with versions this server speaks",
         R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n"
         R"({"id":2,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n"
         R"({"id":3,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n",
         {result(1, initialized("2024-11-05")), result(2, initialized("2025-03-26")),
          result(3, initialized("2025-11-25"))}},
        {"initialize with a version it does not speak",
         R"({"id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})" "\n"
         R"({"id":2,"method":"initialize","params":{"protocolVersion":20250618}})" "\n"
         R"({"id":3,"method":"initialize","params":"2024-11-05"})" "\n",
         {result(1, initialized("2025-06-18")), result(2, initialized("2025-06-18")),
          result(3, initialized("2025-06-18"))}},
        {"unknown methods", R"({"id":1,"method":"resources/list"})" "\n" R"({"id":2})" "\n"
         R"({"id":3,"method":"PING"})" "\n" R"({"id":4,"method":5})" "\n",
         {error(1, -32601, "Method not found"), error(2, -32601, "Method not found"),
          error(3, -32601, "Method not found"), error(4, -32601, "Method not found")}},
        {"unknown tools", R"({"id":1,"method":"tools/call","params":{"name":"delete_all"}})" "\n"
         R"({"id":2,"method":"tools/call","params":{}})" "\n" R"({"id":3,"method":"tools/call"})" "\n"
         R"({"id":4,"method":"tools/call","params":{"name":1}})" "\n",
         {error(1, -32602, "Unknown tool"), error(2, -32602, "Unknown tool"), error(3, -32602, "Unknown tool"),
          error(4, -32602, "Unknown tool")}},
        {"tool calls while Tavra is not running",
         callLine(1, "search_history", json{{"query", "x"}}).dump() + "\n" + callLine(2, "get_item", json{{"id", 3}}).dump() + "\n",
         {result(1, toolText("Tavra isn't running.", true)), result(2, toolText("Tavra isn't running.", true))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program reads until its input ends, so one run takes all the lines of a case and
        // then finishes.
        const auto run = runProgram(TAVRA_MCP_PROGRAM, c.input);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.errors, "");
        // Comparing whole lists checks the order and the number of replies too, so an extra reply
        // to a notification would fail. The order of members inside an object does not matter.
        EXPECT_EQ(replyLines(run.output), c.expected);
    }
}

TEST(TavraMCPTests, ToolsAreListedWithTheirSchemas) {
    DataFolder folder;
    const auto run = runProgram(TAVRA_MCP_PROGRAM, "{\"id\":1,\"method\":\"tools/list\"}\n");
    EXPECT_EQ(run.exitStatus, 0);
    const auto lines = replyLines(run.output);
    // An ASSERT, because the lines below read the first element.
    ASSERT_EQ(lines.size(), 1u);
    // The schema is written out a second time instead of being taken from the program, so any
    // change to what clients are told must be made in both places.
    const json expected = json::parse(R"([
      {"name": "search_history",
       "description": "Search the user's Tavra clipboard history (text, links, code, file names, text in screenshots). Supports tokens like type:link, app:slack, site:github.com, from:yesterday.",
       "inputSchema": {"type": "object",
                       "properties": {"query": {"type": "string", "description": "What to search for"},
                                      "limit": {"type": "integer", "minimum": 1, "maximum": 20, "default": 10}},
                       "required": ["query"]}},
      {"name": "get_item",
       "description": "Read the full text of one item found with search_history.",
       "inputSchema": {"type": "object", "properties": {"id": {"type": "integer"}}, "required": ["id"]}}
    ])");
    // at() throws when a member is missing, so an error reply fails here instead of comparing as
    // null.
    EXPECT_EQ(lines[0].at("result").at("tools"), expected);
    EXPECT_EQ(lines[0].at("id"), 1);
}

// `call` is the request line given to the program, before it is written as text.
struct CallCase {
    const char* name;
    json call;
    json sent;  // the bridge request Tavra receives
};

TEST(TavraMCPTests, ToolCallsBecomeBridgeRequests) {
    // An argument of the wrong type does not fail the call: a query becomes "", a limit 10 and an
    // id -1, and the request is still sent. 5.0 and 42.0 count as integers, but 5.5, "5" and true
    // do not. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit number, so it gives
    // 10 as well. A limit of 50 is handed on unchanged although the schema names 20 as the
    // maximum.
    const std::vector<CallCase> cases = {
        {"search without arguments", callLine(1, "search_history", std::nullopt),
         {{"type", "mcp.search"}, {"query", ""}, {"limit", 10}, {"client", "An AI tool"}}},
        {"search with a query and limit 50", callLine(1, "search_history", json{{"query", "invoice"}, {"limit", 50}}),
         {{"type", "mcp.search"}, {"query", "invoice"}, {"limit", 50}, {"client", "An AI tool"}}},
        {"limit 5.0 is an integer", callLine(1, "search_history", json::parse(R"({"query":"a","limit":5.0})")),
         {{"type", "mcp.search"}, {"query", "a"}, {"limit", 5}, {"client", "An AI tool"}}},
        {"limit 5.5 is not", callLine(1, "search_history", json::parse(R"({"query":"a","limit":5.5})")),
         {{"type", "mcp.search"}, {"query", "a"}, {"limit", 10}, {"client", "An AI tool"}}},
        {"limit as a string", callLine(1, "search_history", json{{"query", "a"}, {"limit", "5"}}),
         {{"type", "mcp.search"}, {"query", "a"}, {"limit", 10}, {"client", "An AI tool"}}},
        {"limit true", callLine(1, "search_history", json{{"query", "a"}, {"limit", true}}),
         {{"type", "mcp.search"}, {"query", "a"}, {"limit", 10}, {"client", "An AI tool"}}},
        {"limit beyond 64 bits", callLine(1, "search_history", json::parse(R"({"limit":18446744073709551615})")),
         {{"type", "mcp.search"}, {"query", ""}, {"limit", 10}, {"client", "An AI tool"}}},
        {"query not a string", callLine(1, "search_history", json{{"query", 12}}),
         {{"type", "mcp.search"}, {"query", ""}, {"limit", 10}, {"client", "An AI tool"}}},
        {"get without an id", callLine(1, "get_item", json::object()), {{"type", "mcp.get"}, {"id", -1}, {"client", "An AI tool"}}},
        {"get with id 42.0", callLine(1, "get_item", json::parse(R"({"id":42.0})")),
         {{"type", "mcp.get"}, {"id", 42}, {"client", "An AI tool"}}},
        {"get with id \"42\"", callLine(1, "get_item", json{{"id", "42"}}),
         {{"type", "mcp.get"}, {"id", -1}, {"client", "An AI tool"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        // A new folder and server for each case, so received() holds this case's request alone.
        FakeTavra tavra(socketIn(folder), Behaviour{.reply = "{\"text\":\"found\"}\n"});
        // dump() writes a whole double as 5.0 and not as 5, so the program does read a
        // floating-point number in those cases.
        const auto run = runProgram(TAVRA_MCP_PROGRAM, c.call.dump() + "\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.errors, "");
        const std::vector<json> expected = {json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", toolText("found", false)}}};
        EXPECT_EQ(replyLines(run.output), expected);
        const auto received = tavra.received();
        // Exactly one request for one tool call; the ASSERT also guards the index below.
        ASSERT_EQ(received.size(), 1u);
        // Compares the whole object, so a member too many in the request fails just as a missing
        // one does.
        EXPECT_EQ(json::parse(received[0]), c.sent);
    }
}

TEST(TavraMCPTests, TheClientNameComesFromTheEnvironment) {
    // Unset and empty differ: clientName falls back to the default only when getenv finds no
    // variable, so an empty value is sent on as an empty name.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "An AI tool"}, {"", ""}, {"Claude Desktop", "Claude Desktop"}};
    for (const auto& [value, sent] : cases) {
        SCOPED_TRACE(value.value_or("unset"));
        DataFolder folder;
        // Set before the program starts, because a process gets its environment when it is
        // started.
        test::ScopedEnv env("MCP_CLIENT_NAME", value);
        FakeTavra tavra(socketIn(folder), Behaviour{.reply = "{\"text\":\"x\"}\n"});
        const auto run = runProgram(TAVRA_MCP_PROGRAM, callLine(1, "get_item", json{{"id", 1}}).dump() + "\n");
        EXPECT_EQ(run.exitStatus, 0);
        ASSERT_EQ(tavra.received().size(), 1u);
        EXPECT_EQ(json::parse(tavra.received()[0]).at("client"), sent);
    }
}

TEST(TavraMCPTests, TavraRepliesBecomeToolResults) {
    // A string "error" wins over "text" and marks the result as an error. An "error" that is not a
    // string is passed over, so {"error":5,"text":"t"} gives the plain text t. A missing or
    // wrongly typed "text" becomes an empty result, not an error. For an array or an empty reply
    // send returns nothing, which callTool cannot tell from a Tavra that is not there, hence the
    // same message.
    const std::vector<std::pair<std::string, json>> cases = {
        {"{\"text\":\"[1] text\"}\n", toolText("[1] text", false)},
        {"{\"error\":\"The user declined this request.\"}\n", toolText("The user declined this request.", true)},
        {"{\"error\":\"Unknown request.\",\"text\":\"ignored\"}\n", toolText("Unknown request.", true)},
        {"{}\n", toolText("", false)},
        {"{\"text\":5}\n", toolText("", false)},
        {"{\"error\":5,\"text\":\"t\"}\n", toolText("t", false)},
        {"[\"text\"]\n", toolText("Tavra isn't running.", true)},
        {"", toolText("Tavra isn't running.", true)},
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply);
        DataFolder folder;
        FakeTavra tavra(socketIn(folder), Behaviour{.reply = reply});
        // The id 9 differs from the 1 used in the other tool calls, so a fixed id in the reply
        // would show.
        const auto run = runProgram(TAVRA_MCP_PROGRAM, callLine(9, "search_history", json{{"query", "q"}}).dump() + "\n");
        EXPECT_EQ(run.exitStatus, 0);
        const std::vector<json> lines = {json{{"jsonrpc", "2.0"}, {"id", 9}, {"result", expected}}};
        EXPECT_EQ(replyLines(run.output), lines);
    }
}

TEST(TavraMCPTests, AClosedStandardOutputEndsTheProgramWithStatusZero) {
    DataFolder folder;
    // The ping makes the program write. That write fails, and writeLine then ends the process
    // itself with status 0.
    const auto run = runProgram(TAVRA_MCP_PROGRAM, "{\"id\":1,\"method\":\"ping\"}\n", {.closeOutput = true});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
}

// ---- tavra-nmhost ----

std::string frame(const std::string& body, std::optional<std::uint32_t> length = std::nullopt) {
    // A given length replaces the true one, so a case can announce more or less than it sends:
    // frame("", 0u) + status has a prefix of 0 with 23 bytes behind it.
    const std::uint32_t prefix = length.value_or(static_cast<std::uint32_t>(body.size()));
    std::string bytes(sizeof prefix, '\0');
    // Native byte order, matching the memcpy with which the host reads the prefix.
    std::memcpy(bytes.data(), &prefix, sizeof prefix);
    return bytes + body;
}

// The one reply frame of the output, decoded; nothing when the output is empty.
std::optional<json> replyFrame(const std::string& output) {
    if (output.empty()) {
        return std::nullopt;
    }
    EXPECT_GE(output.size(), 4u);
    std::uint32_t length = 0;
    std::memcpy(&length, output.data(), sizeof length);
    // Fails for a cut frame and also for a second frame or stray bytes behind the first.
    EXPECT_EQ(length, output.size() - 4) << "one frame, whole";
    return json::parse(output.substr(4));
}

json hostError(const char* code, const char* message) {
    return {{"v", 1}, {"type", "error"}, {"code", code}, {"message", message}};
}

// `input` is the raw standard input, prefix included, so a case can also end inside the prefix.
struct FrameCase {
    const char* name;
    std::string input;
    std::optional<json> expected;
};

TEST(TavraNMHostTests, MessagesWithoutTavraAreAnsweredByTheHost) {
    DataFolder folder;  // nobody listens in it
    // What the host says for an absent Tavra. In the cases below it also shows that a message got
    // past the checks on length, JSON and version.
    const json notRunning = {{"v", 1}, {"type", "status"}, {"appRunning", false}};
    const std::string status = R"({"v":1,"type":"status"})";
    // The limit is inclusive: 1'048'576 bytes pass, padded with spaces that JSON allows after the
    // object, and 1'048'577 do not. Length 0 takes the same branch as a length over the limit, so
    // it gets the same reply. When fewer bytes come than announced, the host parses what it has:
    // the whole 23-byte status passes, the cut one does not. Only an integer other than 1 is
    // refused as a version, so 2 and 2.0 fail, while "2", 1.5 and a missing v go on to the type.
    const std::vector<FrameCase> cases = {
        {"length 0", frame("", 0u) + status, hostError("too_large", "message over 1 MB")},
        {"length over 1 MiB", frame("", 1'048'577u), hostError("too_large", "message over 1 MB")},
        {"length of exactly 1 MiB", frame(status + std::string(1'048'576 - status.size(), ' ')), notRunning},
        {"the browser's own marker type", frame(R"({"type":"__too_large"})"), hostError("too_large", "message over 1 MB")},
        {"length larger than what follows, whole object", frame(status, 100u), notRunning},
        {"length larger than what follows, cut object", frame(R"({"v":1,"type":"sta)", 100u),
         hostError("bad_request", "unreadable message")},
        {"input ends after 2 bytes", std::string("\x05\x00", 2), hostError("bad_request", "unreadable message")},
        {"empty input", "", hostError("bad_request", "unreadable message")},
        {"an array", frame("[1,2]"), hostError("bad_request", "unreadable message")},
        {"not JSON", frame("status"), hostError("bad_request", "unreadable message")},
        {"status without v", frame(R"({"type":"status"})"), notRunning},
        {"v 2", frame(R"({"v":2,"type":"status"})"), hostError("unsupported_version", "expected v1")},
        {"v 2.0", frame(R"({"v":2.0,"type":"status"})"), hostError("unsupported_version", "expected v1")},
        {"v 1.0", frame(R"({"v":1.0,"type":"status"})"), notRunning},
        {"v as the string \"2\"", frame(R"({"v":"2","type":"status"})"), notRunning},
        {"v 1.5", frame(R"({"v":1.5,"type":"status"})"), notRunning},
        {"unknown type", frame(R"({"v":1,"type":"ping"})"), hostError("bad_request", "unknown type")},
        {"no type", frame(R"({"v":1})"), hostError("bad_request", "unknown type")},
        {"type of another case", frame(R"({"v":1,"type":"Status"})"), hostError("bad_request", "unknown type")},
        {"copy with a string id", frame(R"({"v":1,"type":"copy","id":"c-7"})"),
         json{{"v", 1}, {"type", "ack"}, {"id", "c-7"}, {"matched", false}}},
        {"copy with a numeric id", frame(R"({"v":1,"type":"copy","id":7})"),
         json{{"v", 1}, {"type", "ack"}, {"id", ""}, {"matched", false}}},
        {"copy without an id", frame(R"({"v":1,"type":"copy"})"),
         json{{"v", 1}, {"type", "ack"}, {"id", ""}, {"matched", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runProgram(TAVRA_NMHOST_PROGRAM, c.input);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.errors, "");
        // The ack carries an id back only if it was a string; a numeric or missing one becomes an
        // empty string.
        EXPECT_EQ(replyFrame(run.output), c.expected);
    }
}

// `message` does double duty: it is framed as the program's input and is also what Tavra must
// receive. `expected` is empty when the program must write nothing.
struct ForwardCase {
    const char* name;
    std::string message;
    std::string tavraReply;
    std::optional<json> expected;
};

TEST(TavraNMHostTests, StatusAndCopyAreForwardedWholeAndAnsweredByTavra) {
    const std::string appStatus =
        R"({"v":1,"type":"status","appRunning":true,"appVersion":"1.2","captureEnabled":false,"sourceCaptureEnabled":true})";
    // Holds members the host never looks at, among them a fraction and a nested null, to show that
    // it passes on the message itself and not a copy built from known fields.
    const std::string copy =
        R"({"v":1,"type":"copy","id":"k","textSha256":"AB12","copiedAt":1500.5,"url":"https://example.com/a","title":"T","faviconUrl":"https://example.com/f.ico","extra":[1,{"x":null}]})";
    // For the array reply send returns nothing, so the host's own ack with matched false goes out.
    // In the last case the 1'048'600 letters alone exceed the host's 1'048'576 bytes but stay
    // under the client's larger limit: send returns the reply, and writeMessage then drops it.
    const std::vector<ForwardCase> cases = {
        {"status", R"({"v":1,"type":"status"})", appStatus + "\n", json::parse(appStatus)},
        {"copy", copy, R"({"v":1,"type":"ack","id":"k","matched":true})" "\n",
         json{{"v", 1}, {"type", "ack"}, {"id", "k"}, {"matched", true}}},
        {"Tavra's reply is not an object", R"({"v":1,"type":"copy","id":"k"})", "[1]\n",
         json{{"v", 1}, {"type", "ack"}, {"id", "k"}, {"matched", false}}},
        {"Tavra's reply over 1 MiB is not written", R"({"v":1,"type":"status"})",
         "{\"appVersion\":\"" + std::string(1'048'600, 'x') + "\"}\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        FakeTavra tavra(socketIn(folder), Behaviour{.reply = c.tavraReply});
        const auto run = runProgram(TAVRA_NMHOST_PROGRAM, frame(c.message));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(replyFrame(run.output), c.expected);
        // Tavra gets the request even in the cases where its answer is not used.
        ASSERT_EQ(tavra.received().size(), 1u);
        EXPECT_EQ(json::parse(tavra.received()[0]), json::parse(c.message));
    }
}

TEST(TavraNMHostTests, ASilentTavraIsAnsweredForAfterTheTypesTimeOut) {
    // The status wait is 1 s, other requests wait 2 s. What the program needs to start and answer
    // without waiting is measured first, so a slow machine does not blur the two.
    const auto timed = [](Behaviour behaviour) {
        DataFolder folder;
        FakeTavra tavra(socketIn(folder), std::move(behaviour));
        // Started once the server exists and read before it is destroyed, so only the program's
        // run is timed.
        const auto start = std::chrono::steady_clock::now();
        auto run = runProgram(TAVRA_NMHOST_PROGRAM, frame(R"({"v":1,"type":"status"})"));
        return std::pair(std::move(run), std::chrono::steady_clock::now() - start);
    };
    // This server answers at once, so the time is that of starting, connecting and ending. The
    // reply itself does not matter here.
    const auto overhead = timed(Behaviour{.reply = "{}\n"}).second;
    // The server sends nothing and keeps the connection open, so the host has to wait until its
    // own limit.
    const auto [run, elapsed] = timed(Behaviour{.reply = "", .close = false});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(replyFrame(run.output), (json{{"v", 1}, {"type", "status"}, {"appRunning", false}}));
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    // After subtracting the overhead a 1 s wait leaves about 1000 ms and a 2 s wait about 2000 ms,
    // so 1900 ms separates them. The lower bound needs no correction, since overhead only adds
    // time.
    EXPECT_LT(elapsed - overhead, std::chrono::milliseconds(1900));
}

TEST(TavraNMHostTests, AClosedStandardOutputStillEndsWithStatusZero) {
    DataFolder folder;
    // The host has its fallback status to write. The write fails, writeMessage just returns, and
    // main still ends with 0.
    const auto run = runProgram(TAVRA_NMHOST_PROGRAM, frame(R"({"v":1,"type":"status"})"), {.closeOutput = true});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// ---- both ----

// What the companions hand on holds clip text: a crash must not leave it in a core file.
TEST(CompanionPrograms, RunWithACoreLimitOfZero) {
    for (const char* program : {TAVRA_MCP_PROGRAM, TAVRA_NMHOST_PROGRAM}) {
        SCOPED_TRACE(program);
        int input[2];
        // Close-on-exec closes the child's own copies of both ends when the program starts. If it
        // kept the write end, it would never see its input end, and the waitpid below would hang.
        // The copy that dup2 makes on standard input does not inherit the flag.
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(input[0], STDIN_FILENO); // open until the test closes it: the program waits
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            // Raised first, so that a limit of 0 seen later was set by the program and not simply
            // inherited.
            test::raiseSoftCoreLimit();
            ::execl(program, program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        // Until the program runs (the forked test still has the test's limit) and has lowered it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Before exec the link still names the test program, and it changes to the companion when
        // exec succeeds. The overload with an error_code does not throw; on failure it returns an
        // empty path, which compares unequal.
        const auto running = [&] {
            std::error_code error;
            return std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error) ==
                   std::filesystem::path(program);
        };
        std::string limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // running() is asked first, so a limit read before exec does not count. An unreadable
            // limit becomes an empty string and the loop tries again.
            if (running() && (limit = test::softCoreLimit(child).value_or("")) == "0") {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Also shows that the program is still waiting for input, so the limit was read from a
        // live process.
        EXPECT_TRUE(running());
        EXPECT_EQ(limit, "0");
        ::close(input[1]);
        // Closing the write end above ends the program's input, which lets it finish; waitpid then
        // collects it before the next program is started.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
}

} // namespace
} // namespace orvel
