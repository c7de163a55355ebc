// AI-tool requests over a real clip library and store in a temporary folder, with a prompt
// that answers as told and a clock the test moves.
#include "BridgeTestSupport.h"
#include "LibraryTestSupport.h"
#include "OrvelCore/Settings/LockRule.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/Bridge/MCPRequests.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "support/ScopedEnv.h"

#include <nlohmann/json.hpp>

namespace orvel::test {
namespace {

using Json = nlohmann::json;
using Answer = MCPPrompt::Answer;

// An AWS access key id: a secret to the built-in patterns wherever it stands in a text.
constexpr std::string_view awsKey = "AKIAIOSFODNN7EXAMPLQ";

class FakePrompt final : public MCPPrompt {
public:
    void ask(const std::string& message, Answered answered) override {
        messages.push_back(message);
        answered(answer);
    }
    Answer answer = Answer::allowOnce;
    std::vector<std::string> messages;
};

class MCPRequestsTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>();
        preferences = std::make_unique<Preferences>(*defaults);
        preferences->setMcpEnabled(true);
        requests = std::make_unique<MCPRequests>(*preferences, prompt, clock);
        requests->setLibrary(library.get());
        requests->setCalendar(*Calendar::make("UTC"));
        requests->setLocale("en_US");
    }
    void TearDown() override {
        requests.reset();
        preferences.reset();
        defaults.reset();
    }

    Json ask(const Json& request, const BridgePeer& peer = tool) {
        std::optional<Json> reply;
        requests->handle(request, peer, [&](Json answer) { reply = std::move(answer); });
        EXPECT_TRUE(reply) << request.dump();
        return reply.value_or(Json());
    }
    std::string text(const Json& request) { return ask(request).value("text", std::string("<error>")); }
    // How many results a search answer holds.
    static std::size_t hits(const std::string& text) {
        return text == MCPRequests::nothingMatches ? 0 : static_cast<std::size_t>(std::ranges::count(text, '['));
    }

    static inline const BridgePeer tool{.pid = 4242, .uid = 1000, .executable = "/usr/bin/tavra-mcp", .startTime = 77};

    ScopedEnv configHome{"XDG_CONFIG_HOME", (folder / "config").string()};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    FakePrompt prompt;
    std::unique_ptr<MCPRequests> requests;
};

TEST_F(MCPRequestsTest, AccessSwitchAndAnswersToThePrompt) {
    stored("alpha note", 700'000'000);
    loaded();
    const Json search{{"type", "mcp.search"}, {"query", "alpha"}, {"client", "Editor"}};

    preferences->setMcpEnabled(false);
    EXPECT_EQ(ask(search), Json({{"error", MCPRequests::accessOff}}));
    EXPECT_TRUE(prompt.messages.empty()) << "no prompt while access is off";
    preferences->setMcpEnabled(true);

    prompt.answer = Answer::deny;
    EXPECT_EQ(ask(search), Json({{"error", MCPRequests::declined}}));
    prompt.answer = Answer::allowOnce;
    EXPECT_EQ(hits(text(search)), 1U);
    EXPECT_EQ(hits(text(search)), 1U);
    EXPECT_EQ(prompt.messages.size(), 3U) << "Allow Once and Deny leave nothing in force";

    // An hour covers the process that was allowed, up to its last second, and no other.
    prompt.answer = Answer::allowForHour;
    ask(search);
    prompt.answer = Answer::deny;
    clock.advance(3599);
    EXPECT_EQ(hits(text(search)), 1U);
    BridgePeer sameProgramOtherProcess = tool;
    sameProgramOtherProcess.pid = 4243;
    EXPECT_EQ(ask(search, sameProgramOtherProcess), Json({{"error", MCPRequests::declined}}));
    EXPECT_EQ(ask(search, BridgePeer{.pid = 4242, .uid = 1000, .executable = std::nullopt, .startTime = std::nullopt}), Json({{"error", MCPRequests::declined}}))
        << "a peer the kernel could not identify never holds an hour";
    clock.advance(2);
    EXPECT_EQ(ask(search), Json({{"error", MCPRequests::declined}}));
    EXPECT_EQ(prompt.messages.size(), 7U);

    prompt.answer = Answer::allowOnce;
    EXPECT_EQ(ask({{"type", "mcp.list"}}), Json({{"error", MCPRequests::unknownRequest}}));
}

TEST_F(MCPRequestsTest, PromptMessages) {
    const std::string longName(70, 'n');
    const std::string longQuery = std::string(79, 'q') + "\u00E9\u00E9";
    const struct {
        Json request;
        std::string message;
    } rows[] = {
        {{{"type", "mcp.search"}, {"query", "invoice"}, {"client", "Claude"}},
         "Claude wants to search your clipboard history for \u201Cinvoice\u201D"},
        {{{"type", "mcp.search"}, {"client", longName}, {"query", longQuery}},
         std::string(60, 'n') + " wants to search your clipboard history for \u201C" + std::string(79, 'q') +
             "\u00E9\u201D"},
        {{{"type", "mcp.search"}, {"client", 7}}, "An AI tool wants to search your clipboard history for \u201C\u201D"},
        {{{"type", "mcp.get"}, {"id", 3}}, "An AI tool wants to read one item"},
        {{{"type", "mcp.list"}, {"client", "x"}}, "x wants to read one item"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MCPRequests::promptMessage(row.request), row.message) << row.request.dump();
    }
}

TEST_F(MCPRequestsTest, SearchLimitsAndWhatIsLeftOut) {
    for (int i = 0; i < 30; ++i) {
        stored("entry " + std::to_string(i), 700'000'000 + i);
    }
    const std::int64_t locked = stored("entry locked", 700'000'100);
    stored("entry with key " + std::string(awsKey), 700'000'101);
    library->setSensitiveClassifier([](std::string_view text) -> std::optional<std::string> {
        return text == "entry flagged at capture" ? std::optional<std::string>("password") : std::nullopt;
    });
    loaded();
    library->ingest(draftOf("entry flagged at capture", Date{700'000'102}));
    settle();
    library->lock({locked});
    settle();

    const struct {
        Json limit;
        std::size_t hits;
    } rows[] = {{Json(), 10}, {0, 1}, {-4, 1}, {5, 5}, {5.0, 5}, {50, 20}, {5.5, 10}, {"5", 10}, {true, 10}};
    for (const auto& row : rows) {
        Json request{{"type", "mcp.search"}, {"query", "entry"}};
        if (!row.limit.is_null()) {
            request["limit"] = row.limit;
        }
        const std::string answer = text(request);
        EXPECT_EQ(hits(answer), row.hits) << request.dump();
        for (const std::string_view hidden : {std::string_view("locked"), awsKey, std::string_view("flagged")}) {
            EXPECT_EQ(answer.find(hidden), std::string::npos) << hidden;
        }
    }
    EXPECT_EQ(text({{"type", "mcp.search"}, {"query", "no such words"}}), MCPRequests::nothingMatches);
}

TEST_F(MCPRequestsTest, SearchLineShape) {
    ClipHeader header;
    header.id = 42;
    header.kind = ClipKind::link;
    header.title = std::string(210, 't');
    header.lastUsedAt = Date::fromUnixSeconds(1'700'000'000); // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(MCPRequests::searchLine(header, *Calendar::make("UTC"), "en_US"),
              "[42] link \u00B7 unknown app \u00B7 Nov 14, 2023, 10:13\u202FPM\n" + std::string(200, 't'));
    header.source.appName = "Firefox";
    const std::string german = MCPRequests::searchLine(header, *Calendar::make("Europe/Berlin"), "de_DE");
    EXPECT_EQ(german.substr(0, german.find('\n')), "[42] link \u00B7 Firefox \u00B7 14.11.2023, 23:13");
}

TEST_F(MCPRequestsTest, GetServesTextRecognizedTextOrTitleAndNothingSecret) {
    const std::int64_t plain = stored(std::string(30'000, 'a'), 700'000'000);
    const std::int64_t locked = stored("locked text", 700'000'001);
    // A secret far past the detector's own scan window, in an otherwise harmless note.
    const std::int64_t deepSecret =
        stored(std::string(100'000, 'b') + "\nkey " + std::string(awsKey) + "\n", 700'000'002);
    library->ingest(pngDraft(Date{700'000'003}));
    settle();
    loaded();
    const std::int64_t image = library->headers().front().id;
    // Nothing recognised in this one: its title is all there is to serve.
    library->ingest(pngDraft(Date{700'000'004}, 2));
    settle();
    loaded();
    const ClipHeader bare = library->headers().front();
    ASSERT_NE(bare.id, image);
    ASSERT_FALSE(bare.title.empty());
    ASSERT_TRUE(store->setRecognizedText(image, "words seen in the picture"));
    library->lock({locked});
    settle();

    const struct {
        Json id;
        std::optional<std::string> text; // nullopt: the not-shared error
    } rows[] = {
        {plain, std::string(20'000, 'a')},
        {static_cast<double>(plain), std::string(20'000, 'a')},
        {image, "words seen in the picture"},
        {bare.id, bare.title},
        {locked, std::nullopt},
        {deepSecret, std::nullopt},
        {999'999, std::nullopt},
        {std::to_string(plain), std::nullopt},
        {Json(), std::nullopt},
    };
    for (const auto& row : rows) {
        Json request{{"type", "mcp.get"}};
        if (!row.id.is_null()) {
            request["id"] = row.id;
        }
        const Json answer = ask(request);
        if (row.text) {
            EXPECT_EQ(answer, Json({{"text", *row.text}})) << request.dump();
        } else {
            EXPECT_EQ(answer, Json({{"error", MCPRequests::notShared}})) << request.dump();
        }
    }
}


// The full-text row holds more than the clip's text and title: the page it came from and the
// folders of its files. A key that stands only there keeps the clip out of every answer, listed
// or served, just as one in its text does.
TEST_F(MCPRequestsTest, ASecretOnlyInTheSourceAddressOrAFilePathIsNeverShared) {
    const std::string key(awsKey);
    ClipSource page;
    page.appName = "Browser";
    page.url = Url::parse("https://files.example/quarterly?key=" + key);
    library->ingest(draftOf("quarterly figures, second draft", Date{700'000'000}, page));
    ClipDraft file;
    const Url path = Url::fileUrl("/home/someone/" + key + "/quarterly-notes.txt");
    const std::string pathText = path.absoluteString();
    file.items.push_back({{{std::string(PasteboardTypes::fileURL), Bytes(pathText.begin(), pathText.end())}}});
    file.fileURLs = {path};
    file.capturedAt = Date{700'000'001};
    library->ingest(file);
    const std::int64_t harmless = stored("quarterly figures, final", 700'000'002);
    settle();
    loaded();
    ASSERT_EQ(library->headers().size(), 3u);

    for (const std::string_view query : {"quarterly", "files.example", "someone", ""}) {
        const std::string answer = text({{"type", "mcp.search"}, {"query", query}, {"limit", 10}});
        EXPECT_EQ(hits(answer), query == "quarterly" || query.empty() ? 1u : 0u) << query << ": " << answer;
        EXPECT_EQ(answer.find(key), std::string::npos) << query;
    }
    for (const ClipHeader& header : library->headers()) {
        const Json answer = ask({{"type", "mcp.get"}, {"id", header.id}});
        if (header.id == harmless) {
            EXPECT_TRUE(answer.contains("text"));
        } else {
            EXPECT_EQ(answer, Json({{"error", MCPRequests::notShared}})) << header.title;
        }
    }
}

// ---- Through the bridge socket, as an AI tool's companion program sends them ----

class MCPSocketTest : public MCPRequestsTest {
protected:
    void SetUp() override {
        MCPRequestsTest::SetUp();
        std::filesystem::create_directories(folder / "home");
        NativeHostManifests::Settings settings{
            .configHome = folder / "config",
            .home = folder / "home",
            .hostProgram = "/opt/tavra/tavra-nmhost",
            .extraOrigins = {},
            .firefoxExtensionIDs = {},
        };
        bridge = std::make_unique<BrowserBridge>(*preferences, settings);
        bridge->setHandleMCP([this](const Json& request, const BridgePeer& peer, BrowserBridge::ReplyHandler reply) {
            requests->handle(request, peer, std::move(reply));
        });
        bridge->start();
        ASSERT_GE(bridge->listenFD(), 0);
    }
    void TearDown() override {
        bridge.reset();
        MCPRequestsTest::TearDown();
    }

    // The text of a search's reply line, read from the socket.
    std::string searchOverSocket(std::string_view query) {
        const Json request{{"type", "mcp.search"}, {"query", query}, {"limit", MCPRequests::largestLimit}};
        RawClient client(folder / "bridge.sock", line(request.dump()));
        const Outcome& outcome = client.finish();
        const Json reply = Json::parse(outcome.received, nullptr, false);
        EXPECT_TRUE(reply.is_object() && reply.contains("text")) << outcome.received;
        return reply.is_object() ? reply.value("text", std::string()) : std::string();
    }
    static bool lists(const std::string& answer, std::int64_t id) {
        return answer.find("[" + std::to_string(id) + "]") != std::string::npos;
    }

    ScopedEnv dataDir{"ORVEL_DATA_DIR", folder.path().string()};
    ScopedEnv home{"HOME", (folder / "home").string()};
    std::unique_ptr<BrowserBridge> bridge;
};

// Mended: search screened only a clip's title, so a long note with a key anywhere after its
// first line was listed for a query of the key or of its first characters, and an allowed tool
// could recover the key a character at a time.
TEST_F(MCPSocketTest, SearchNeverListsAClipHoldingASecretAnywhereInItsText) {
    std::string filler;
    for (int i = 0; filler.size() < 20'000; ++i) {
        filler += "meeting notes, line " + std::to_string(i) + ": agenda, budget and travel plans\n";
    }
    const std::string half = filler.substr(0, filler.size() / 2);
    const std::string rest = filler.substr(filler.size() / 2);
    const std::string key(awsKey);
    // A rule of the remote rules file, in force now.
    const std::string internalToken = "ZQX-TOKEN-93817265";
    requests->setPatterns([] {
        return std::vector<SensitivePattern>{SensitivePattern(SensitiveKind::genericAPIKey, "internal", "ZQX-TOKEN-[0-9]{8}")};
    });
    const struct {
        std::string_view place;
        std::string text;
    } secrets[] = {
        {"key at the start", key + "\n" + filler},
        {"key in the middle", half + "aws " + key + "\n" + rest},
        {"key on the last line", filler + "aws " + key},
        {"remote pattern in the middle", half + "token " + internalToken + "\n" + rest},
    };
    std::vector<std::int64_t> secretIDs;
    for (std::size_t i = 0; i < std::size(secrets); ++i) {
        secretIDs.push_back(stored(secrets[i].text, 700'000'000 + static_cast<double>(i)));
    }
    const std::int64_t harmless = stored(filler + "nothing secret here", 700'000'100);
    loaded();

    const struct {
        std::string query;
        bool listsHarmless;
    } queries[] = {
        {key, false},
        {key.substr(0, 8), false},
        {key.substr(0, 19) + "X", false},
        {internalToken, false},
        {"ZQX-TOKEN", false},
        {"meeting notes", true},
        {"budget", true},
        {"", true},
    };
    for (const auto& q : queries) {
        const std::string answer = searchOverSocket(q.query);
        EXPECT_EQ(lists(answer, harmless), q.listsHarmless) << "query \"" << q.query << "\": " << answer.substr(0, 200);
        for (std::size_t i = 0; i < std::size(secrets); ++i) {
            EXPECT_FALSE(lists(answer, secretIDs[i])) << secrets[i].place << ", query \"" << q.query << "\"";
        }
        EXPECT_EQ(answer.find(key), std::string::npos);
    }
    // What get refuses, search does not list, and the other way round.
    for (const std::int64_t id : secretIDs) {
        EXPECT_EQ(ask({{"type", "mcp.get"}, {"id", id}}), Json({{"error", MCPRequests::notShared}}));
    }
    EXPECT_TRUE(ask({{"type", "mcp.get"}, {"id", harmless}}).contains("text"));
}

// A locked clip is never listed, whether a query matches its original text, its locked title
// or its application, and whether or not the unlock window is open. Without the locked-clip
// filter every one of these would list it.
TEST_F(MCPSocketTest, SearchNeverListsALockedClip) {
    const std::int64_t lockedByHand = stored("harbour ledger passphrase notes", 700'000'000);
    const std::int64_t open = stored("harbour ledger summary", 700'000'001);
    loaded();
    LockRule fromVault;
    fromVault.bundleID = "org.example.vault";
    library->setLockRules([fromVault] { return std::vector<LockRule>{fromVault}; });
    ClipSource vault;
    vault.bundleID = "org.example.vault";
    vault.appName = "Vault";
    library->ingest(draftOf("harbour ledger vault entry", Date{700'000'002}, vault));
    settle();
    library->lock({lockedByHand});
    settle();
    std::vector<std::int64_t> lockedIDs;
    for (const ClipHeader& header : library->headers()) {
        if (header.isLocked) {
            lockedIDs.push_back(header.id);
        }
    }
    ASSERT_EQ(lockedIDs.size(), 2u);

    for (const bool windowOpen : {false, true}) {
        locker.windowOpen = windowOpen;
        for (const std::string_view query :
             {"", "harbour ledger", "passphrase", "vault entry", "Locked clip", "locked", "Vault"}) {
            const std::string answer = searchOverSocket(query);
            for (const std::int64_t id : lockedIDs) {
                EXPECT_FALSE(lists(answer, id)) << "query \"" << query << "\", window open " << windowOpen;
            }
        }
        EXPECT_TRUE(lists(searchOverSocket("harbour ledger"), open));
    }
}

} // namespace
} // namespace orvel::test
