#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelServices/Bridge/BridgePeer.h"

#include <filesystem>
#include <vector>

namespace orvel {

// The "Allow for 1 Hour" answers in force. An hour belongs to the process the bridge saw
// asking: its executable, pid and start time. The name a request gives for its client is
// not evidence of anything, and two AI tools may run the same tavra-mcp, so neither the
// name nor the program alone can carry an approval to another process. Kept in memory only.
class MCPApproval {
public:
    static constexpr double hourSeconds = 3600;

    // True while an hour given to this very process has not passed (`now` is not later
    // than its end). A peer the kernel could not fully identify never holds one.
    bool covers(const BridgePeer& peer, Date now) const;
    // Starts (or moves) this process's hour at `now`. Does nothing for a peer that cannot
    // be identified; hours that have passed are forgotten.
    void allowForHour(const BridgePeer& peer, Date now);

private:
    struct Grant {
        std::filesystem::path executable;
        pid_t pid = 0;
        std::uint64_t startTime = 0;
        Date until;
    };
    static bool identified(const BridgePeer& peer) { return peer.executable.has_value() && peer.startTime.has_value(); }
    static bool same(const Grant& grant, const BridgePeer& peer) {
        return grant.pid == peer.pid && grant.startTime == *peer.startTime && grant.executable == *peer.executable;
    }

    std::vector<Grant> grants_;
};

} // namespace orvel
