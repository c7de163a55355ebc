#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace orvel {

// The process at the other end of a bridge connection, as the kernel reported it when the
// connection was accepted. The executable and start time come from /proc and are kept only
// when the connection was still open after they were read: once the peer has gone its pid may
// name another process.
struct BridgePeer {
    pid_t pid = 0;
    uid_t uid = 0;
    std::optional<std::filesystem::path> executable;
    std::optional<std::uint64_t> startTime;  // clock ticks after boot (/proc/<pid>/stat field 22)

    friend bool operator==(const BridgePeer&, const BridgePeer&) = default;

    // The pid and user of a connected Unix socket's peer; nullopt when the kernel gives none.
    static std::optional<BridgePeer> credentials(int connection);
    // Reads the executable and start time of `pid`, keeping them only when the connection
    // is still open afterwards.
    void identify(int connection);
};

} // namespace orvel
