/*
 * Checks that values wrapped in Private are replaced by <private> before a log line reaches a
 * sink, both with a capturing sink and with the default one.
 */
#include "OrvelCore/Base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

struct Line {
    LogLevel level;
    std::string category;
    std::string message;
};

// Collects log lines for as long as it lives, then puts the previous sink back. The sink holds
// this object's address, so the object must stay in place.
class CapturedLog {
public:
    CapturedLog() {
        previous_ = setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            // The category and message arrive as views, so they are copied to outlast the call.
            lines.push_back({level, std::string(category), std::string(message)});
        });
    }
    ~CapturedLog() { setLogSink(std::move(previous_)); }

    std::vector<Line> lines;

private:
    LogSink previous_;
};

TEST(Log, PrivateValuesNeverReachTheSink) {
    CapturedLog captured;
    const Logger log("ai");
    const std::string secret = "sk-live-0123456789abcdef";
    log.error("provider {} answered: {}", "openai", Private{secret});
    log.notice("count {} and {}", 42, Private{7});

    ASSERT_EQ(captured.lines.size(), 2u);
    EXPECT_EQ(captured.lines[0].message, "provider openai answered: <private>");
    EXPECT_EQ(captured.lines[0].category, "ai");
    EXPECT_EQ(captured.lines[0].level, LogLevel::error);
    EXPECT_EQ(captured.lines[1].message, "count 42 and <private>");
    for (const auto& line : captured.lines) {
        EXPECT_EQ(line.message.find("sk-live"), std::string::npos);
    }
}

TEST(Log, DefaultSinkRedactsOnStandardError) {
    testing::internal::CaptureStderr();
    Logger("library").error("opening failed: {}", Private{std::string("hunter2")});
    const std::string output = testing::internal::GetCapturedStderr();
    // Under a running journal the line goes there instead; either way not in clear.
    EXPECT_EQ(output.find("hunter2"), std::string::npos);
    // Empty output is accepted, since the line may have gone to the journal.
    if (!output.empty()) {
        EXPECT_NE(output.find("[library] error: opening failed: <private>"), std::string::npos) << output;
    }
}

} // namespace
} // namespace orvel
