// tavra-mcp: gives an AI tool read-only access to the clipboard history over the Model
// Context Protocol (newline-delimited JSON-RPC 2.0 on standard input and output). Each tool
// call is one request to the running Tavra, which asks the user before it answers.
//
// Reports every failure through its replies only: writes nothing to standard error and
// always exits with status 0.

#include "BridgeClient/BridgeClient.h"
#include "OrvelCore/Base/CrashDumps.h"
#include "OrvelCore/Base/JSONInteger.h"
#include "OrvelCore/Base/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace orvel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view serverVersion = "0.1.0";
constexpr std::string_view defaultProtocolVersion = "2025-06-18";
// The protocol versions whose messages this server speaks; another version asked for is
// answered with the default, as the protocol's version negotiation requires.
constexpr std::array<std::string_view, 4> knownProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                                   "2025-11-25"};
constexpr std::string_view defaultClientName = "An AI tool";
constexpr std::string_view notRunning = "Tavra isn't running.";
// Leaves the user time to answer Tavra's approval prompt.
constexpr auto bridgeTimeout = 90s;

json toolTable() {
    return json::array({
        {{"name", "search_history"},
         {"description", "Search the user's Tavra clipboard history (text, links, code, file names, text in "
                         "screenshots). Supports tokens like type:link, app:slack, site:github.com, from:yesterday."},
         {"inputSchema",
          {{"type", "object"},
           {"properties",
            {{"query", {{"type", "string"}, {"description", "What to search for"}}},
             {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 20}, {"default", 10}}}}},
           {"required", json::array({"query"})}}}},
        {{"name", "get_item"},
         {"description", "Read the full text of one item found with search_history."},
         {"inputSchema",
          {{"type", "object"},
           {"properties", {{"id", {{"type", "integer"}}}}},
           {"required", json::array({"id"})}}}},
    });
}

// Writes one reply line. A client that has closed our standard output can no longer hear
// anything, so the program ends there, with status 0 like every other end.
void writeLine(const json& message) {
    std::string line;
    try {
        line = message.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return;
    }
    line.push_back('\n');
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::_Exit(0);
        }
        done += static_cast<std::size_t>(n);
    }
}

void writeResult(const json& id, json result) {
    writeLine({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void writeError(const json& id, int code, std::string_view message) {
    writeLine({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

const json* member(const json& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::string stringMember(const json& object, std::string_view name, std::string_view fallback) {
    const json* value = member(object, name);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

const json& objectMember(const json& object, std::string_view name) {
    static const json empty = json::object();
    const json* value = member(object, name);
    return value != nullptr && value->is_object() ? *value : empty;
}

std::string clientName() {
    const char* name = std::getenv("MCP_CLIENT_NAME");
    return name != nullptr ? std::string(name) : std::string(defaultClientName);
}

json initializeResult(const json& params) {
    std::string version(defaultProtocolVersion);
    if (const json* asked = member(params, "protocolVersion"); asked != nullptr && asked->is_string()) {
        for (const auto known : knownProtocolVersions) {
            if (asked->get_ref<const std::string&>() == known) {
                version = known;
            }
        }
    }
    return {{"protocolVersion", version},
            {"capabilities", {{"tools", json::object()}}},
            {"serverInfo", {{"name", "tavra"}, {"version", serverVersion}}},
            {"instructions",
             "Read-only access to the user's clipboard history in Tavra. Each request needs the user's approval."}};
}

json toolResult(std::string text, bool isError) {
    json result = {{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})}};
    if (isError) {
        result["isError"] = true;
    }
    return result;
}

void callTool(const json& id, const json& params) {
    const json& arguments = objectMember(params, "arguments");
    const json* name = member(params, "name");
    json request;
    if (name != nullptr && *name == "search_history") {
        const json* limit = member(arguments, "limit");
        request = {{"type", "mcp.search"},
                   {"query", stringMember(arguments, "query", "")},
                   {"limit", (limit != nullptr ? jsonInteger(*limit) : std::nullopt).value_or(10)}};
    } else if (name != nullptr && *name == "get_item") {
        const json* itemID = member(arguments, "id");
        request = {{"type", "mcp.get"}, {"id", (itemID != nullptr ? jsonInteger(*itemID) : std::nullopt).value_or(-1)}};
    } else {
        writeError(id, -32602, "Unknown tool");
        return;
    }
    request["client"] = clientName();

    const auto reply = BridgeClient::send(request, bridgeTimeout);
    if (!reply) {
        writeResult(id, toolResult(std::string(notRunning), true));
    } else if (const json* error = member(*reply, "error"); error != nullptr && error->is_string()) {
        writeResult(id, toolResult(error->get<std::string>(), true));
    } else {
        writeResult(id, toolResult(stringMember(*reply, "text", ""), false));
    }
}

void handleLine(std::string_view line, const json& tools) {
    const auto message = StrictJSON::parse(line, StrictJSON::TopLevel::object);
    if (!message || !message->is_object()) {
        return;
    }
    const json* id = member(*message, "id");
    if (id == nullptr) {
        return;  // a notification: never answered
    }
    const std::string method = stringMember(*message, "method", "");
    const json& params = objectMember(*message, "params");
    if (method == "initialize") {
        writeResult(*id, initializeResult(params));
    } else if (method == "ping") {
        writeResult(*id, json::object());
    } else if (method == "tools/list") {
        writeResult(*id, {{"tools", tools}});
    } else if (method == "tools/call") {
        callTool(*id, params);
    } else {
        writeError(*id, -32601, "Method not found");
    }
}

} // namespace
} // namespace orvel

int main() {
    // Tavra identifies this program by /proc/<pid>/exe to remember an approval: it stays dumpable.
    orvel::CrashDumps::forbid();
    // A client that has gone makes writes fail with EPIPE instead of killing the program.
    std::signal(SIGPIPE, SIG_IGN);
    const nlohmann::json tools = orvel::toolTable();
    char* buffer = nullptr;
    std::size_t capacity = 0;
    for (;;) {
        const ssize_t length = ::getline(&buffer, &capacity, stdin);
        if (length < 0) {
            break;
        }
        std::string_view line(buffer, static_cast<std::size_t>(length));
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
        }
        orvel::handleLine(line, tools);
    }
    std::free(buffer);
    return 0;
}
