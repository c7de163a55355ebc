/*
 * Finds out which process is at the other end of a connected Unix socket. credentials asks the
 * kernel for the pid and user and leaves the rest empty; identify then fills in the executable and
 * start time from /proc. A pid can be used again, so the start time helps to tell one process from
 * a later one with the same number.
 */
#include "OrvelServices/Bridge/BridgePeer.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace orvel {
namespace {

// Field 22 of /proc/<pid>/stat. The command name (field 2) is in parentheses and may hold
// spaces and parentheses itself, so the fields are counted from the last ')'.
std::optional<std::uint64_t> startTimeOf(pid_t pid) {
    // A process that has gone leaves no file to open, which gives an empty string, no ')' and so
    // nullopt.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // For `7 (a) b) S 1` the rest is ` S 1`: pass 1 of the loop reads `S`, field 3, and pass 20
    // reads field 22.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(stat).substr(close + 1);
    constexpr int fieldsAfterName = 20;  // fields 3 to 22
    for (int field = 1; field <= fieldsAfterName; ++field) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(start);
        const auto end = rest.find(' ');
        const std::string_view value = rest.substr(0, end);
        if (field == fieldsAfterName) {
            std::uint64_t ticks = 0;
            const auto [ptr, error] = std::from_chars(value.data(), value.data() + value.size(), ticks);
            // The whole field must be digits that fit in 64 bits; a partly read number is refused.
            if (error != std::errc() || ptr != value.data() + value.size()) {
                return std::nullopt;
            }
            return ticks;
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> executableOf(pid_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) {
        return std::nullopt;
    }
    return target;
}

// True when the other end has closed both directions (POLLHUP); a peer that only shut down
// its writing side is still there.
bool peerHasGone(int connection) {
    pollfd entry{.fd = connection, .events = 0, .revents = 0};
    // poll reports POLLHUP and POLLERR without being asked, and the zero timeout makes it return
    // at once.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace

std::optional<BridgePeer> BridgePeer::credentials(int connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return BridgePeer{.pid = credentials.pid, .uid = credentials.uid, .executable = {}, .startTime = {}};
}

void BridgePeer::identify(int connection) {
    executable.reset();
    startTime.reset();
    if (pid <= 0) {
        return;
    }
    auto foundExecutable = executableOf(pid);
    const auto foundStartTime = startTimeOf(pid);
    // This test must follow both reads: if it came first, the peer could exit in between and its
    // pid pass to another process.
    if (!peerHasGone(connection)) {
        executable = std::move(foundExecutable);
        startTime = foundStartTime;
    }
}

} // namespace orvel
