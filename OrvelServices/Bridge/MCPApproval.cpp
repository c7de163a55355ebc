/*
 * Keeps a list of timed grants, one per process, and tells whether one is in force; both methods
 * test identified() before same(), which dereferences the peer's optional fields.
 */
#include "OrvelServices/Bridge/MCPApproval.h"

#include <algorithm>

namespace orvel {

bool MCPApproval::covers(const BridgePeer& peer, Date now) const {
    if (!identified(peer)) {
        return false;
    }
    return std::ranges::any_of(grants_, [&](const Grant& grant) { return same(grant, peer) && now <= grant.until; });
}

void MCPApproval::allowForHour(const BridgePeer& peer, Date now) {
    // An hour ending exactly at `now` survives for another process, matching the `<=` in covers().
    std::erase_if(grants_, [&](const Grant& grant) { return grant.until < now || (identified(peer) && same(grant, peer)); });
    if (!identified(peer)) {
        return;
    }
    grants_.push_back(Grant{.executable = *peer.executable,
                            .pid = peer.pid,
                            .startTime = *peer.startTime,
                            .until = now.addingSeconds(hourSeconds)});
}

} // namespace orvel
