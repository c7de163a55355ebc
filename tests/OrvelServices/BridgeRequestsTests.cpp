// The dispatcher of bridge requests: request maps in, reply maps out, over a real clip
// library and store in a temporary folder.
#include "LibraryTestSupport.h"
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "support/ScopedEnv.h"

#include <nlohmann/json.hpp>

namespace orvel::test {
namespace {

using Json = nlohmann::json;

// SHA-256 of "hello world", in upper case.
constexpr std::string_view helloWorldHashUpper = "B94D27B9934D3E08A52E52D7DA7DABFAC484EFE37A5380EE9088F7ACE2EFCDE9";

// Hands request maps straight to the bridge, with no connection in between, while the clips, the
// store and the preferences behind it are real.
class BridgeRequestsTest : public LibraryTest {
protected:
    void SetUp() override {
        // The base comes first, because it prepares the library that the bridge receives at the
        // end.
        LibraryTest::SetUp();
        // Built in the order of dependence: the preferences refer to the defaults, and the bridge
        // refers to the preferences. TearDown releases them in reverse, so none is left with a
        // reference to something already gone.
        defaults = std::make_unique<UserDefaults>();
        preferences = std::make_unique<Preferences>(*defaults);
        bridge = std::make_unique<BrowserBridge>(*preferences,
                                                 NativeHostManifests::Settings{.configHome = folder / "config",
                                                                               .home = folder / "home",
                                                                               .hostProgram = "/opt/tavra/tavra-nmhost",
                                                                               .extraOrigins = {},
                                                                               .firefoxExtensionIDs = {}},
                                                 clock);
        // The two values differ, so a reply that mixed them up would fail the status case.
        bridge->setStatus([] { return Json{{"captureEnabled", false}, {"sourceCaptureEnabled", true}}; });
        bridge->setLibrary(library.get());
    }
    void TearDown() override {
        bridge.reset();
        preferences.reset();
        defaults.reset();
    }

    // The reply handler writes to a local variable, so the answer must come before handle returns.
    // A missing answer fails the test with the request printed, and the caller gets a null value.
    Json dispatch(const Json& request, const BridgePeer& peer = {}) {
        std::optional<Json> reply;
        bridge->handle(request, peer, [&](Json answer) { reply = std::move(answer); });
        EXPECT_TRUE(reply) << request.dump();
        return reply.value_or(Json());
    }
    // The hint the library holds back after a report that matched no clip.
    ClipLibrary::SourceHint heldHint(const Json& report) {
        EXPECT_EQ(dispatch(report)["matched"], false) << report.dump();
        EXPECT_FALSE(library->pendingHints().empty());
        return library->pendingHints().empty() ? ClipLibrary::SourceHint{} : library->pendingHints().back();
    }
    // The short hash "ab" is no full SHA-256 and so fits no clip. Entries in extra replace those
    // of the same name: {"copiedAt", 2} would take the place of 1500, while a title is simply
    // added.
    Json copyReport(Json extra) const {
        Json report{{"type", "copy"}, {"textSha256", "ab"}, {"copiedAt", 1500}};
        report.update(extra);
        return report;
    }

    // Set when the fixture is constructed, before SetUp creates the defaults, and declared first
    // so that it also outlives them.
    ScopedEnv configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<BrowserBridge> bridge;
};

TEST_F(BridgeRequestsTest, EachRequestGetsItsReplyMap) {
    // The error map carries no id, not even when the request had one.
    const Json badRequest{{"v", 1}, {"type", "error"}, {"code", "bad_request"}, {"message", "unknown type"}};
    // Four entries come from the bridge itself, and the last two from the status function set by
    // the fixture.
    const Json status{{"v", 1},
                      {"type", "status"},
                      {"appRunning", true},
                      {"appVersion", AppPaths::appVersion()},
                      {"captureEnabled", false},
                      {"sourceCaptureEnabled", true}};
    struct Case {
        std::string_view name;
        Json request;
        Json reply;
        // Only the case that turns the reports off needs to name this.
        bool sourceReports = true;
    };
    // The type must be a string and match exactly; for the AI tools the prefix "mcp." with its dot
    // is enough. A faulty copy report is no error: it is acknowledged as unmatched, with its id
    // given back if that is a string and as "" otherwise.
    const Case cases[] = {
        {"status", {{"type", "status"}}, status},
        {"status with other keys", {{"type", "status"}, {"v", 7}, {"extra", {1, 2}}}, status},
        {"type a number", {{"type", 5}}, badRequest},
        {"type null", {{"type", nullptr}}, badRequest},
        {"no type", Json::object(), badRequest},
        {"type compared exactly", {{"type", "Status"}}, badRequest},
        {"unknown type", {{"type", "paste"}}, badRequest},
        {"mcp without its dot", {{"type", "mcp"}}, badRequest},
        {"AI tools not served", {{"type", "mcp.search"}, {"query", "x"}}, {{"error", "unavailable"}}},
        {"AI tools not served, any mcp type", {{"type", "mcp.list"}}, {{"error", "unavailable"}}},
        {"copy, reports off", {{"type", "copy"}, {"id", "r1"}, {"textSha256", "ab"}, {"copiedAt", 1}},
         {{"v", 1}, {"type", "ack"}, {"id", "r1"}, {"matched", false}}, false},
        {"copy, no id", {{"type", "copy"}, {"textSha256", "ab"}, {"copiedAt", 1}},
         {{"v", 1}, {"type", "ack"}, {"id", ""}, {"matched", false}}},
        {"copy, id not a string", {{"type", "copy"}, {"id", 4}, {"textSha256", "ab"}, {"copiedAt", 1}},
         {{"v", 1}, {"type", "ack"}, {"id", ""}, {"matched", false}}},
        {"copy, hash missing", {{"type", "copy"}, {"id", "r2"}, {"copiedAt", 1}},
         {{"v", 1}, {"type", "ack"}, {"id", "r2"}, {"matched", false}}},
        {"copy, time as text", {{"type", "copy"}, {"id", "r3"}, {"textSha256", "ab"}, {"copiedAt", "1"}},
         {{"v", 1}, {"type", "ack"}, {"id", "r3"}, {"matched", false}}},
        {"copy, no clip yet", {{"type", "copy"}, {"id", "r4"}, {"textSha256", "ab"}, {"copiedAt", 1.5}},
         {{"v", 1}, {"type", "ack"}, {"id", "r4"}, {"matched", false}}},
    };
    for (const Case& c : cases) {
        // Set for every case, since the value would otherwise carry over from the one before.
        preferences->setUseChromeSourceInfo(c.sourceReports);
        // Compared with the count before the request, not with zero, so hints left by other cases
        // do not disturb the check.
        const std::size_t held = library->pendingHints().size();
        EXPECT_EQ(dispatch(c.request), c.reply) << c.name;
        if (!c.sourceReports) {
            EXPECT_EQ(library->pendingHints().size(), held) << c.name << ": nothing reaches the library";
        }
    }
}

TEST_F(BridgeRequestsTest, StatusEntriesReplaceTheBuiltInOnesAndMarkTheLastMessage) {
    // Takes the place of the fixture's function. Its appRunning must win over the bridge's own
    // value, so its entries have to be laid over the built-in ones and not under them.
    bridge->setStatus([] { return Json{{"appRunning", false}, {"captureEnabled", true}}; });
    int marks = 0;
    QObject::connect(bridge.get(), &BrowserBridge::lastMessageAtChanged, [&] { ++marks; });
    // Empty until the first request, so "never" can be told from any real time.
    EXPECT_FALSE(bridge->lastMessageAt());

    const Json reply = dispatch({{"type", "status"}});
    EXPECT_EQ(reply["appRunning"], false);
    EXPECT_EQ(reply["captureEnabled"], true);
    // The test clock moves only when told to, so the times can be compared exactly.
    EXPECT_EQ(bridge->lastMessageAt(), clock.now());
    dispatch({{"type", 3}});  // any request marks it, but the same moment is no change
    EXPECT_EQ(marks, 1);
    clock.advance(2);
    // A report without a hash or a time still counts as a message. The clock has moved by two
    // seconds, so this one is a change and brings the count to 2.
    dispatch({{"type", "copy"}});
    EXPECT_EQ(bridge->lastMessageAt(), clock.now());
    EXPECT_EQ(marks, 2);
}

TEST_F(BridgeRequestsTest, ACopyReportHandsTheLibraryACheckedHint) {
    // 301 characters in 903 bytes, one character more than is kept. Each is made of two code
    // points, so counting bytes, code points or characters would cut at different places.
    const std::string combiningTitle = [] {
        std::string title;
        for (int i = 0; i < 301; ++i) {
            title += "e\xCC\x81";  // e + combining acute: one character, three bytes
        }
        return title;
    }();
    // 20 characters of address and 2100 of path make 2120, which is 120 over the limit.
    const std::string longFavicon = "https://example.com/" + std::string(2100, 'f');

    // The hash arrives in lower case, and the time turns from milliseconds into seconds: 1500
    // becomes 1.5. Fields that were not sent stay unset instead of becoming empty strings.
    auto hint = heldHint(copyReport({{"textSha256", "ABCdef"}, {"copiedAt", 1500}}));
    EXPECT_EQ(hint.textSHA256, "abcdef");
    EXPECT_EQ(hint.copiedAt, Date::fromUnixSeconds(1.5));
    EXPECT_FALSE(hint.url);
    EXPECT_FALSE(hint.title);
    EXPECT_FALSE(hint.faviconURL);

    struct UrlCase {
        std::string_view url;
        std::optional<std::string_view> kept;
    };
    const UrlCase urls[] = {
        {"https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"http://example.com", "http://example.com"},
        {"ftp://example.com/file", std::nullopt},
        {"HTTP://example.com", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"example.com", std::nullopt},
    };
    for (const UrlCase& c : urls) {
        hint = heldHint(copyReport({{"url", c.url}}));
        // Both sides become optional strings, so a dropped address compares equal to an expected
        // absence.
        EXPECT_EQ(hint.url ? std::optional<std::string>(hint.url->absoluteString()) : std::nullopt,
                  c.kept ? std::optional<std::string>(*c.kept) : std::nullopt)
            << c.url;
    }

    // Three kinds of trouble in one report: two overlong texts are shortened, while the address
    // that is a number is dropped. None of them costs the rest of the hint.
    hint = heldHint(copyReport({{"title", combiningTitle}, {"faviconUrl", longFavicon}, {"url", 3}}));
    ASSERT_TRUE(hint.title);
    // 300 characters of three bytes are 900 bytes. A cut at 300 bytes would leave 100 characters,
    // and one at 300 code points would leave 150.
    EXPECT_EQ(*hint.title, combiningTitle.substr(0, 300 * 3));
    ASSERT_TRUE(hint.faviconURL);
    EXPECT_EQ(*hint.faviconURL, longFavicon.substr(0, 2000));
    EXPECT_FALSE(hint.url);

    // An icon given as a data address is dropped, since it is no web address. An empty title is
    // kept and stays different from a missing one.
    hint = heldHint(copyReport({{"faviconUrl", "data:image/png;base64,AAAA"}, {"title", ""}}));
    EXPECT_FALSE(hint.faviconURL);
    EXPECT_EQ(hint.title, "");
}

TEST_F(BridgeRequestsTest, AnUpperCaseHashMatchesAClipJustCaptured) {
    // The text has spaces and a line break around it, yet the hash is that of the bare words, so
    // the match is made on the trimmed text.
    ingestText("  hello world\n");
    settle();
    ASSERT_EQ(titles().size(), 1u);

    // The time is the test clock's own, turned into milliseconds, so the report falls at the
    // moment of the capture. The hash is in upper case and must still match the clip.
    const Json reply = dispatch({{"type", "copy"},
                                 {"id", "c1"},
                                 {"textSha256", helloWorldHashUpper},
                                 {"copiedAt", clock.now().unixSeconds() * 1000},
                                 {"url", "https://example.com/page"},
                                 {"title", "A page"}});
    EXPECT_EQ(reply, (Json{{"v", 1}, {"type", "ack"}, {"id", "c1"}, {"matched", true}}));
    // A matched report is used up at once; only unmatched ones are held for a later clip.
    EXPECT_TRUE(library->pendingHints().empty());
    // The library needs to settle again before its list shows the source that was just added.
    settle();
    const auto header = library->headers().front();
    ASSERT_TRUE(header.source.url);
    EXPECT_EQ(header.source.url->absoluteString(), "https://example.com/page");
    EXPECT_EQ(header.source.pageTitle, std::string("A page"));

    // Without a library the report is acknowledged and dropped.
    library.reset();
    // The hash is the one that matched above, so the different answer comes from the missing
    // library alone.
    EXPECT_EQ(dispatch({{"type", "copy"}, {"id", "c2"}, {"textSha256", helloWorldHashUpper}, {"copiedAt", 1}}),
              (Json{{"v", 1}, {"type", "ack"}, {"id", "c2"}, {"matched", false}}));
}

TEST_F(BridgeRequestsTest, AIToolRequestsGoToTheHandlerUnchanged) {
    std::vector<Json> seen;
    std::vector<BridgePeer> peers;
    // Records what arrives and answers with entries the bridge does not know. The reply must come
    // back as it is, with no version, type or id added.
    bridge->setHandleMCP([&](const Json& request, const BridgePeer& peer, BrowserBridge::ReplyHandler reply) {
        seen.push_back(request);
        peers.push_back(peer);
        reply(Json{{"text", "[1] text"}, {"extra", {{"kept", true}}}});
    });
    // A number as id and a foreign version would be altered or ignored elsewhere; here both must
    // reach the handler as sent.
    const Json request{{"type", "mcp.get"}, {"id", 42}, {"client", "Tool"}, {"v", 9}};
    const BridgePeer peer{.pid = 1234, .uid = 1000, .executable = "/usr/bin/tool", .startTime = 99};
    EXPECT_EQ(dispatch(request, peer), (Json{{"text", "[1] text"}, {"extra", {{"kept", true}}}}));
    // An unknown name after "mcp." is passed on too: deciding which tools exist is left to the
    // handler.
    EXPECT_EQ(dispatch({{"type", "mcp.whatever"}}), (Json{{"text", "[1] text"}, {"extra", {{"kept", true}}}}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], request);
    // The caller's identity travels beside the request, not inside it, so the handler gets it
    // unchanged as well.
    EXPECT_EQ(peers[0], peer);
}

} // namespace
} // namespace orvel::test
