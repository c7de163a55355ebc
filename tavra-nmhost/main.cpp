// tavra-nmhost: the browser extension's native-messaging host. Handles exactly one
// length-prefixed message per run, forwards "status" and "copy" to the running Tavra and
// answers in its place when Tavra does not, so the extension always gets a well-formed reply.
// Reads no arguments, environment or files of its own; always exits with status 0.

#include "BridgeClient/BridgeClient.h"
#include "OrvelCore/Base/CrashDumps.h"
#include "OrvelCore/Base/JSONInteger.h"
#include "OrvelCore/Base/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace orvel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::uint32_t messageLimit = 1'048'576;
constexpr std::string_view tooLargeMarker = "__too_large";

// Reads until `size` bytes have come or the input ends; the bytes read.
std::string readBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(STDIN_FILENO, bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// One message: its object, the marker object when its length is out of bounds (its body is
// not read), or nothing.
std::optional<json> readMessage() {
    const std::string prefix = readBytes(sizeof(std::uint32_t));
    if (prefix.size() < sizeof(std::uint32_t)) {
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, prefix.data(), sizeof length);  // the browser writes native byte order
    if (length == 0 || length > messageLimit) {
        return json{{"type", tooLargeMarker}};
    }
    auto message = StrictJSON::parse(readBytes(length), StrictJSON::TopLevel::object);
    if (!message || !message->is_object()) {
        return std::nullopt;
    }
    return message;
}

void writeMessage(const json& reply) {
    std::string body;
    try {
        body = reply.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return;
    }
    if (body.size() > messageLimit) {
        return;  // the browser would refuse it; it sees the host end without a reply
    }
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    frame += body;
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

json errorReply(std::string_view code, std::string_view message) {
    return {{"v", 1}, {"type", "error"}, {"code", code}, {"message", message}};
}

json replyTo(const std::optional<json>& message) {
    if (!message) {
        return errorReply("bad_request", "unreadable message");
    }
    const auto type = message->find("type");
    const bool hasType = type != message->end() && type->is_string();
    if (hasType && *type == tooLargeMarker) {
        return errorReply("too_large", "message over 1 MB");
    }
    if (const auto version = message->find("v"); version != message->end()) {
        if (const auto number = jsonInteger(*version); number && *number != 1) {
            return errorReply("unsupported_version", "expected v1");
        }
    }
    if (hasType && *type == "status") {
        return BridgeClient::send(*message, 1s).value_or(json{{"v", 1}, {"type", "status"}, {"appRunning", false}});
    }
    if (hasType && *type == "copy") {
        const auto id = message->find("id");
        json fallback = {{"v", 1},
                         {"type", "ack"},
                         {"id", id != message->end() && id->is_string() ? id->get<std::string>() : std::string()},
                         {"matched", false}};
        return BridgeClient::send(*message, 2s).value_or(std::move(fallback));
    }
    return errorReply("bad_request", "unknown type");
}

} // namespace
} // namespace orvel

int main() {
    // Tavra identifies its peers by /proc/<pid>/exe: this program stays dumpable.
    orvel::CrashDumps::forbid();
    // A browser that has gone makes the reply's write fail instead of killing the host.
    std::signal(SIGPIPE, SIG_IGN);
    orvel::writeMessage(orvel::replyTo(orvel::readMessage()));
    return 0;
}
