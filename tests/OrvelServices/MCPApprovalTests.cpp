#include "OrvelCore/Secrets/SensitiveDetector.h"
#include "OrvelServices/Bridge/MCPApproval.h"
#include "OrvelServices/Bridge/SecretScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

BridgePeer peer(pid_t pid, std::uint64_t startTime, const char* executable = "/usr/bin/tavra-mcp") {
    return BridgePeer{.pid = pid, .uid = 1000, .executable = std::filesystem::path(executable), .startTime = startTime};
}

TEST(MCPApprovalTests, AnHourCoversOnlyTheProcessThatWasAllowed) {
    const Date start = Date::fromUnixSeconds(1'700'000'000);
    const BridgePeer tool = peer(100, 5000);
    MCPApproval approval;
    EXPECT_FALSE(approval.covers(tool, start));
    approval.allowForHour(tool, start);

    struct Case {
        const char* name;
        BridgePeer asking;
        double after;
        bool covered;
    };
    BridgePeer unidentified = tool;
    unidentified.startTime.reset();
    const std::vector<Case> cases = {
        {"same process at once", tool, 0, true},
        {"same process at 3,599 s", tool, 3599, true},
        {"same process at 3,600 s", tool, 3600, true},
        {"same process at 3,601 s", tool, 3601, false},
        {"second tavra-mcp of another tool", peer(101, 5000), 10, false},
        {"pid reused by a later process", peer(100, 9000), 10, false},
        {"another program with the same pid and start", peer(100, 5000, "/usr/bin/python3"), 10, false},
        {"process the kernel could not identify", unidentified, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(approval.covers(c.asking, start.addingSeconds(c.after)), c.covered);
    }
}

TEST(MCPApprovalTests, ALaterHourMovesTheEndAndUnidentifiedPeersGetNone) {
    const Date start = Date::fromUnixSeconds(1'700'000'000);
    MCPApproval approval;
    approval.allowForHour(peer(1, 1), start);
    approval.allowForHour(peer(1, 1), start.addingSeconds(1800));
    EXPECT_TRUE(approval.covers(peer(1, 1), start.addingSeconds(5000)));
    EXPECT_FALSE(approval.covers(peer(1, 1), start.addingSeconds(5401)));

    BridgePeer anonymous{.pid = 7, .uid = 1000, .executable = std::nullopt, .startTime = std::nullopt};
    approval.allowForHour(anonymous, start);
    EXPECT_FALSE(approval.covers(anonymous, start));
}

TEST(SecretScreenTests, SecretsAnywhereInTheTextAreFound) {
    const std::string key = std::string("AK") + "IAIOSFODNN7EXAMPLE";
    const std::vector<SensitivePattern> none;
    const std::string filler(SensitiveDetector::scanLimit - 10, 'x');
    struct Case {
        const char* name;
        std::string text;
        bool secret;
    };
    const std::vector<Case> cases = {
        {"plain note", "Buy milk and call Anna at noon.", false},
        {"a key as the whole text", key, true},
        {"a password line in a note", "wifi at the cabin\npassword: Tr0ub4dor&3x\nbring boots", true},
        {"a key just past the detector's scan limit", filler + " " + key, true},
        {"a key deep in a long text", std::string(5 * SensitiveDetector::scanLimit + 7, 'y') + " " + key + " end", true},
        {"a key across a window edge", std::string(SensitiveDetector::scanLimit / 2 - 5, 'z') + " " + key + " " + filler, true},
        {"long text without secrets", std::string(3 * SensitiveDetector::scanLimit, 'w'), false},
        {"long multi-byte text without secrets", [] {
             std::string text;
             while (text.size() < 3 * SensitiveDetector::scanLimit) text += "é ü ";
             return text;
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretScreen::looksSecret(c.text, none), c.secret);
    }
    const std::vector<SensitivePattern> extra = {SensitivePattern(SensitiveKind::genericAPIKey, "internal", "ORV-[0-9]{6}")};
    EXPECT_FALSE(SecretScreen::looksSecret("ticket ORV-123456 is open", none));
    EXPECT_TRUE(SecretScreen::looksSecret("ticket ORV-123456 is open", extra));
}

} // namespace
} // namespace orvel
