// The AI controller over a real panel model and library, with providers that talk to fake
// servers on 127.0.0.1 (or scripted providers where a server cannot say it).

#include "../OrvelAI/FakeAIServer.h"
#include "LibraryTestSupport.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Prompts/PromptLibrary.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <QTest>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include <fstream>
#include <sstream>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using P = AIProviderID;
using Json = nlohmann::json;
using Server = test::FakeAIServer;

// The search panel as the AI controller meets it, over a real model.
class TestPanel final : public AIPanel {
public:
    explicit TestPanel(ClipLibrary& library) : model_(library) {}
    PanelViewModel& model() override { return model_; }
    // The result goes in before the overlay opens, so whatever reacts to the overlay change
    // already finds a result to show.
    void presentAIResult(AIResultState result) override {
        model_.setAIResult(std::move(result));
        model_.setOverlay(Overlay::aiResult);
    }
    // Hands out the slot itself and not a copy, so a task placed there for a run is the one
    // escape() cancels.
    std::optional<AITask>& aiTask() override { return task_; }
    // Escape while the result shows: the task is cancelled, then the overlay closes.
    void escape() {
        // The slot is empty until a run has filled it, so escape() may be called without one.
        if (task_) {
            task_->cancel();
        }
        model_.closeOverlay();
    }

private:
    PanelViewModel model_;
    std::optional<AITask> task_;
};

// Builds one server-sent event in the shape of a streamed chat completion. chunk("Hi") gives data:
// {"choices":[{"delta":{"content":"Hi"}}]} and a blank line, which marks the end of the event.
// Going through the JSON library keeps quotes and line breaks in the content escaped.
std::string chunk(std::string_view content) {
    return "data: " + Json{{"choices", Json::array({{{"delta", {{"content", content}}}}})}}.dump() + "\n\n";
}

// Turns each string into a piece of its own, so a test decides where the answer is cut. The pause
// applies to every piece, the closing [DONE] included. With done false the answer has no end
// marker, which suits the endless scripts that a test stops from the client side.
Server::Script sse(std::vector<std::string> contents, std::chrono::milliseconds pause = 0ms, bool done = true,
                   bool endless = false) {
    Server::Script script;
    for (const std::string& content : contents) {
        script.pieces.push_back({chunk(content), pause});
    }
    if (done) {
        script.pieces.push_back({"data: [DONE]\n\n", pause});
    }
    script.endless = endless;
    return script;
}

// Reads in binary so that two readings compare byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ClipHeader clipOf(ClipKind kind) {
    ClipHeader header;
    header.id = 1;
    header.kind = kind;
    return header;
}

// A provider that plays a fixed answer at once.
class ListProvider final : public AIProvider {
public:
    ListProvider(P id, std::vector<AIStreamEvent> events) : id_(id), events_(std::move(events)) {}
    P id() const override { return id_; }
    AIAvailability availability() override { return AIAvailability::available(); }
    // The request is ignored. All events and the finish are put into the channel before the stream
    // is returned, so the reader finds a complete answer waiting and no server or timing is
    // involved.
    AIEventStream stream(const AIRequest&) override {
        auto channel = AIEventChannel::make();
        for (const AIStreamEvent& event : events_) {
            channel.sink.yield(event);
        }
        channel.sink.finish();
        return std::move(channel.stream);
    }

private:
    P id_;
    std::vector<AIStreamEvent> events_;
};

class AIControllerTest : public test::LibraryTest {
protected:
    void SetUp() override {
        // The base class goes first, since the panel below is built over its library.
        LibraryTest::SetUp();
        // The standard domain is kept in a temporary folder, so a test can open a second
        // UserDefaults on the same file and leaves the user's own settings alone.
        defaults = std::make_unique<UserDefaults>(std::string(UserDefaults::standardDomain), settingsFolder.path());
        // Shared with the controller, so a test can add or remove a key after the controller
        // exists.
        keys = std::make_shared<InMemoryAIKeyStore>();
        panel = std::make_shared<TestPanel>(*library);
        controller = std::make_unique<AIController>(*defaults, keys);
        controller->setPanel(panel);
    }
    void TearDown() override {
        // The controller goes first, while the panel and the settings it was built over still
        // exist.
        controller.reset();
        panel.reset();
    }

    // OpenAI at the fake server under `path`, with a key and a model.
    void useServer(std::string_view path) {
        // Starts from the current settings and replaces just the OpenAI entries, so a second call
        // with another path redirects later runs and keeps the rest. The test must script path +
        // "/chat/completions" on the server, because that is where the requests arrive.
        AIProviderSettings settings = controller->settings();
        settings.provider = P::openAI;
        settings.baseURLs[P::openAI] = *Url::parse(server.baseURL(path));
        settings.models[P::openAI] = "gpt-test";
        controller->setSettings(settings);
        (void)keys->setAPIKey("sk-test-key", P::openAI);
    }
    // Changes the selection only; keys, addresses and models stay as they were.
    void useProvider(P id) {
        AIProviderSettings settings = controller->settings();
        settings.provider = id;
        controller->setSettings(settings);
    }
    PanelViewModel& model() { return panel->model(); }
    const std::optional<AIResultState>& result() { return model().aiResult(); }
    // False before a run has shown anything and again once the overlay is closed, so waiting on it
    // after a close would run into the timeout.
    bool finished() { return result() && !result()->isRunning; }
    AIRequest summarize(std::string text = "A paragraph to summarize.") {
        return AIRequest{AIAction::summarize, std::move(text), std::nullopt, std::nullopt, AIModelTier::fast};
    }
    // Lets queued calls run for a while, for checks that nothing more arrives.
    void drain(std::chrono::milliseconds span) {
        // The condition looks at the clock alone, while qWaitFor keeps processing events in
        // between. Its default timeout is five seconds, so a longer span would be cut short.
        const auto until = std::chrono::steady_clock::now() + span;
        (void)QTest::qWaitFor([&] { return std::chrono::steady_clock::now() >= until; });
    }

    Server server;
    // Members are destroyed in reverse order, so the folder outlives the defaults that keep their
    // file in it.
    test::TempFolder settingsFolder;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<InMemoryAIKeyStore> keys;
    std::shared_ptr<TestPanel> panel;
    std::unique_ptr<AIController> controller;
};

// ---- Settings ----

TEST_F(AIControllerTest, StoredHostedServiceStartsOnDeviceAndWritesNothing) {
    // The settings are written straight into the defaults, past setSettings, to stand for what an
    // earlier session left behind.
    AIProviderSettings stored = AIProviderSettings::defaults();
    stored.provider = P::orvelCloud;
    stored.models[P::openAI] = "my-own-model";
    const std::string json = Json(stored).dump();
    defaults->set(AIController::settingsKey, DefaultsValue(Bytes(json.begin(), json.end())));
    const std::string before = fileText(defaults->filePath());

    // A second reader and controller over the same file play the next start; the fixture's
    // controller had loaded before the value was stored.
    UserDefaults reread(std::string(UserDefaults::standardDomain), settingsFolder.path());
    AIController fresh(reread, keys);
    EXPECT_EQ(fresh.settings().provider, AIProviderSettings::defaultProvider);
    // Only the provider falls back. The model the user typed for another provider must survive.
    EXPECT_EQ(fresh.settings().models.at(P::openAI), "my-own-model");
    // The fallback lives in memory: comparing the file's text shows that loading did not save it.
    EXPECT_EQ(fileText(defaults->filePath()), before);
}

TEST_F(AIControllerTest, MissingOrUnreadableSettingsGiveTheDefaultsAndStayUntilAssigned) {
    EXPECT_EQ(controller->settings(), AIProviderSettings::defaults());
    // Building the controller in SetUp must not create the file either.
    EXPECT_FALSE(std::filesystem::exists(defaults->filePath()));

    // Valid JSON with the wrong types: a number for the provider and an array for the models.
    // Parsing the text succeeds, so it is the conversion to settings that has to fail.
    const std::string garbage = "{\"provider\": 7, \"models\": []}";
    defaults->set(AIController::settingsKey, DefaultsValue(Bytes(garbage.begin(), garbage.end())));
    // A string is not the data value the settings are kept as.
    UserDefaults reread(std::string(UserDefaults::standardDomain), settingsFolder.path());
    AIController fresh(reread, keys);
    EXPECT_EQ(fresh.settings(), AIProviderSettings::defaults());
    // The unreadable bytes stay in place, since merely starting must not overwrite what could not
    // be understood.
    EXPECT_EQ(*reread.object(AIController::settingsKey), DefaultsValue(Bytes(garbage.begin(), garbage.end())));
}

TEST_F(AIControllerTest, AssigningPersistsAlwaysAndSignalsOnlyChanges) {
    int notified = 0;
    QObject::connect(controller.get(), &AIController::settingsChanged, [&] { ++notified; });
    AIProviderSettings changed = controller->settings();
    changed.provider = P::anthropic;
    controller->setSettings(changed);
    EXPECT_EQ(notified, 1);
    const auto stored = defaults->object(AIController::settingsKey);
    ASSERT_TRUE(stored && stored->data());
    // Parsing the stored bytes back shows that they hold the whole of the settings, not just the
    // changed provider.
    EXPECT_EQ(parseAIProviderSettings(asText(*stored->data())).value(), changed);

    // Removing the stored value tells the two effects apart: assigning equal settings must write
    // it again, yet the count stays at 1 because nothing changed for listeners.
    defaults->remove(AIController::settingsKey);
    controller->setSettings(changed);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(defaults->object(AIController::settingsKey).has_value());
}

// ---- Palettes ----

TEST_F(AIControllerTest, ACodeClipsPaletteListsEveryActionOnceSuggestionsFirst) {
    const auto items = controller->paletteItems(clipOf(ClipKind::code), "int main() {}");
    std::vector<std::string> ids;
    std::vector<std::string> ellipsis;
    for (const PaletteItem& item : items) {
        ids.push_back(item.id);
        // The ellipsis marks the actions that ask a further question before they run; for the
        // rest, choosing the item is enough.
        if (item.title.ends_with("\u2026")) {
            ellipsis.push_back(item.title);
        }
        EXPECT_FALSE(item.isDestructive);
        EXPECT_FALSE(item.shortcut);
    }
    // The first two are the suggestions for code. They are moved to the front and not repeated
    // further down, which keeps the list at eleven entries.
    const std::vector<std::string> expected = {
        "ai-explain_code", "ai-extract_json", "ai-summarize", "ai-improve_writing", "ai-fix_grammar",
        "ai-change_tone",  "ai-shorten",      "ai-expand",    "ai-translate",       "ai-extract_table",
        "ai-generate_reply"};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(ellipsis, (std::vector<std::string>{"Change Tone\u2026", "Translate\u2026"}));
}

TEST_F(AIControllerTest, SubtitlesNameWhereTheTextGoesAndTheHostedCredits) {
    struct Case {
        P provider;
        std::optional<std::string> baseURL;
        std::size_t length; // UTF-16 units of the clip's text
        std::string subtitle;
        bool leaves;
    };
    const std::string cloud(title(P::orvelCloud));
    // The address decides, not the provider: Ollama counts as on this computer by default, but as
    // leaving the device once its base URL points to another host.
    const Case cases[] = {
        {P::ollama, std::nullopt, 10, "On this computer \u00B7 Ollama", false},
        {P::ollama, "http://192.168.1.20:11434", 10, "Sends this item to Ollama", true},
        {P::lmStudio, "http://127.0.0.1:1234/v1", 10, "On this computer \u00B7 LM Studio", false},
        {P::openAI, std::nullopt, 10, "Sends this item to OpenAI", true},
        {P::orvelCloud, std::nullopt, 8'000, "Sends this item to " + cloud + " \u00B7 ~1 credit", true},
        {P::orvelCloud, std::nullopt, 20'000, "Sends this item to " + cloud + " \u00B7 ~3 credit", true},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, so the address set for one case cannot carry over
        // into the next.
        AIProviderSettings settings = AIProviderSettings::defaults();
        settings.provider = c.provider;
        if (c.baseURL) {
            settings.baseURLs[c.provider] = *Url::parse(*c.baseURL);
        }
        controller->setSettings(settings);
        // "é" is one UTF-16 unit in two bytes: the estimate counts units, not bytes.
        std::string text;
        // 20,000 units make 40,000 bytes here, so an estimate based on bytes would come out higher
        // than the expected 3.
        for (std::size_t i = 0; i < c.length; ++i) {
            text += "\u00E9";
        }
        for (const PaletteItem& item : controller->paletteItems(clipOf(ClipKind::text), text)) {
            EXPECT_EQ(item.subtitle, c.subtitle) << rawValue(c.provider) << " " << item.id;
            EXPECT_EQ(item.leavesDevice, c.leaves) << rawValue(c.provider);
        }
    }
}

TEST_F(AIControllerTest, ChangeToneOpensSixTonesAndEachRunsItsTone) {
    useServer("/v1");
    server.script("/v1/chat/completions", sse({"Hi there"}));
    // Asks for the tone first: this opens a palette, and no request goes out until one of its
    // items is run.
    controller->perform(AIAction::changeTone, "Hello you.");
    ASSERT_TRUE(model().palette());
    EXPECT_EQ(model().palette()->title, "Change tone to\u2026");
    EXPECT_EQ(model().overlay(), Overlay::palette);
    std::vector<std::string> ids;
    for (const PaletteItem& item : model().palette()->items) {
        ids.push_back(item.id);
        EXPECT_EQ(item.symbol, "theatermasks");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"tone-friendly", "tone-professional", "tone-casual", "tone-confident",
                                             "tone-concise", "tone-empathetic"}));
    EXPECT_EQ(model().palette()->items[2].title, "Casual");

    // Copied out before the call, because running the item closes the palette and with it the
    // items that own the callback.
    const auto runCasual = model().palette()->items[2].run;
    runCasual();
    EXPECT_FALSE(model().palette());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }));
    EXPECT_EQ(result()->title, "Change Tone");
    EXPECT_EQ(result()->text, "Hi there");
    // Exactly one request, so opening the palette sent nothing by itself.
    ASSERT_EQ(server.recorded().size(), 1u);
    // The body must contain the description of the chosen tone, which shows that the item passed
    // on its own tone and not that of a neighbour.
    EXPECT_NE(server.recorded()[0].body.find(std::string(PromptLibrary::toneDescription(AITone::casual))),
              std::string::npos);
}

TEST_F(AIControllerTest, TheLanguagePaletteOffersAutomaticThenSeventeenLanguages) {
    const icu::Locale previous = icu::Locale::getDefault();
    // ICU functions do nothing when handed a failing status, so it has to start out as success.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr"), status);
    // German text translates into English, named in the user's (French) locale.
    controller->perform(AIAction::translate,
                        "Guten Morgen, wie geht es dir heute? Ich hoffe, du hast einen schönen Tag und viel Freude.");
    // The default locale belongs to the whole process. It is restored before the first ASSERT,
    // which would leave the test early and pass French on to later tests.
    icu::Locale::setDefault(previous, status);
    ASSERT_TRUE(model().palette());
    const PaletteState& palette = *model().palette();
    EXPECT_EQ(palette.title, "Translate to\u2026");
    // One automatic entry and seventeen languages.
    ASSERT_EQ(palette.items.size(), 18u);
    EXPECT_EQ(palette.items[0].id, "lang-auto");
    // Still French after the locale was put back, so the title was composed when the palette was
    // built.
    EXPECT_EQ(palette.items[0].title, "Automatic (anglais)");
    EXPECT_EQ(palette.items[0].symbol, "globe");
    EXPECT_EQ(palette.items[1].id, "lang-en");
    // The listed languages keep their English names even under a French locale; only the automatic
    // entry follows it.
    EXPECT_EQ(palette.items[1].title, "English");
    EXPECT_EQ(palette.items[11].id, "lang-zh-Hans");
    EXPECT_EQ(palette.items[11].title, "Chinese (Simplified)");
    EXPECT_EQ(palette.items[17].id, "lang-id");
    EXPECT_EQ(palette.items[17].symbol, "character.bubble");
}

TEST_F(AIControllerTest, WithoutAPanelRunsAndSubPalettesDoNothing) {
    // Detaches the controller only. The fixture still holds the panel, so its model can be checked
    // for staying untouched.
    controller->setPanel({});
    controller->perform(AIAction::changeTone, "Hello.");
    controller->run(summarize());
    EXPECT_FALSE(model().palette());
    EXPECT_FALSE(result());
    // Listing the actions needs no panel.
    EXPECT_EQ(controller->paletteItems(clipOf(ClipKind::text), "Hello.").size(), 11u);
}

// ---- Runs ----

TEST_F(AIControllerTest, ARunStreamsIntoTheResultAndEndsWithTheCleanedText) {
    useServer("/v1");
    // The tags and the word are cut across pieces, so cleaning can only work on the joined text: "
    // <text>Hello world</text>" and a line break become "Hello world". The pauses leave time to
    // see the raw text first.
    server.script("/v1/chat/completions", sse({"  <text>Hel", "lo wor", "ld</text>\n"}, 60ms));
    controller->run(summarize());
    // No events have been processed yet: the running state must be in the panel by the time run()
    // returns.
    ASSERT_TRUE(result());
    EXPECT_TRUE(result()->isRunning);
    EXPECT_EQ(result()->title, "Summarize");
    EXPECT_EQ(result()->providerName, "OpenAI");
    EXPECT_EQ(model().overlay(), Overlay::aiResult);
    // The raw pieces show while it runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result() && result()->text.starts_with("  <text>Hel"); }));
    EXPECT_TRUE(result()->isRunning);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }));
    EXPECT_EQ(result()->text, "Hello world");
    EXPECT_FALSE(result()->error);
    // This provider reports no usage, so neither a credit line nor a balance may appear.
    EXPECT_FALSE(result()->usage);
    EXPECT_FALSE(controller->cloudBalance());
}

TEST_F(AIControllerTest, AnUnavailableProviderShowsItsReasonAndSendsNothing) {
    useServer("/v1");
    (void)keys->setAPIKey(std::nullopt, P::openAI);
    controller->run(summarize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }));
    // The reason takes the place of an answer: the run ends with an error and empty text, and the
    // empty request list shows that availability was settled before anything was sent.
    EXPECT_EQ(result()->error, AIError::missingAPIKey(P::openAI).errorDescription());
    EXPECT_EQ(result()->text, "");
    EXPECT_TRUE(server.recorded().empty());
}

TEST_F(AIControllerTest, ARejectedKeyEndsWithTheProvidersSentence) {
    useServer("/v1");
    Server::Script rejected;
    rejected.status = 401;
    rejected.contentType = "application/json";
    // The service's own message, nested under "error", is what the user should read, preceded by
    // the provider's name and not by the status code.
    rejected.pieces = {{R"({"error":{"message":"Incorrect API key provided."}})", 0ms}};
    server.script("/v1/chat/completions", rejected);
    controller->run(summarize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }));
    EXPECT_EQ(result()->error, "OpenAI: Incorrect API key provided.");
}

TEST_F(AIControllerTest, EscapeMidStreamStopsTheTransferAndWritesNothingMore) {
    useServer("/v1");
    // Without an end marker the run does not finish by itself, so the client's departure below can
    // only come from the cancellation.
    server.script("/v1/chat/completions", sse({"word "}, 20ms, false, true));
    controller->run(summarize());
    // Waits for some text, so that the cancellation falls in the middle of the transfer and not
    // before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result() && !result()->text.empty(); }));
    panel->escape();
    EXPECT_TRUE(server.waitForClientToLeave());
    // Gives updates that were already queued time to arrive; one that still wrote would bring the
    // result back.
    drain(200ms);
    EXPECT_FALSE(result());
    EXPECT_EQ(model().overlay(), Overlay::none);
}

// A second run on a slow server: the first run's late pieces and its cancellation stay out
// of the second run's result.
TEST_F(AIControllerTest, ASupersededRunNeverWritesIntoTheNewerResult) {
    // Two paths on one server give each run a script of its own, and the words "first" and
    // "second" tell their pieces apart.
    useServer("/first");
    server.script("/first/chat/completions", sse({"first "}, 15ms, false, true));
    server.script("/second/chat/completions", sse({"second ", "run"}, 80ms));
    controller->run(summarize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return result() && result()->text.find("first") != std::string::npos; }));

    useServer("/second");
    controller->run(summarize());
    // Listening starts after the second run() has put in its fresh state, so anything from the
    // first run seen from here on is a leak.
    std::vector<AIResultState> seen;
    QObject::connect(&model(), &PanelViewModel::aiResultChanged, [&] {
        if (result()) {
            seen.push_back(*result());
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }));
    // The first transfer is endless, so the client leaving it shows that the newer run cancelled
    // the older one.
    EXPECT_TRUE(server.waitForClientToLeave());
    drain(200ms);
    EXPECT_EQ(result()->text, "second run");
    EXPECT_FALSE(result()->error);
    // Looks at every state passed through, since a stray piece or a cancellation error could be
    // overwritten before the end and go unnoticed in the final result.
    for (const AIResultState& state : seen) {
        EXPECT_EQ(state.text.find("first"), std::string::npos) << state.text;
        EXPECT_FALSE(state.error) << *state.error;
    }
}

TEST_F(AIControllerTest, AHostedRunShowsItsCreditsAndKeepsTheBalance) {
    // One credit spent and 41 left. The maker below captures this list by reference, so assigning
    // a new one changes what the next run receives.
    std::vector<AIStreamEvent> answer = {AIStreamEvent::delta("Done."), AIStreamEvent::done(AIUsage{1, 41})};
    controller->setProviderMaker([&](const AIProviderFactory&, P id, AIModelTier) {
        return std::make_shared<ListProvider>(id, answer);
    });
    int balanceSignals = 0;
    QObject::connect(controller.get(), &AIController::cloudBalanceChanged, [&] { ++balanceSignals; });

    useProvider(P::orvelCloud);
    controller->run(summarize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }));
    EXPECT_EQ(result()->usage, "1 credit \u00B7 41 left");
    EXPECT_EQ(controller->cloudBalance(), 41);
    // Several events make up the answer, but the balance changes once and is signalled once.
    EXPECT_EQ(balanceSignals, 1);

    // Closed before the answer arrives: the panel stays untouched, the balance still moves.
    answer = {AIStreamEvent::delta("Done."), AIStreamEvent::done(AIUsage{3, 38})};
    controller->run(summarize());
    // Called before any events are processed, and unlike escape() it does not cancel the task. The
    // run therefore reads to its end, and the credits it used still count.
    model().closeOverlay();
    drain(200ms);
    EXPECT_FALSE(result());
    EXPECT_EQ(controller->cloudBalance(), 38);

    // Any other provider reports no usage and leaves the balance.
    answer = {AIStreamEvent::delta("Done."), AIStreamEvent::done()};
    // The maker passes the id on, so the same scripted provider now answers as OpenAI, and its
    // done event carries no usage. The 38 from the previous run must remain.
    useProvider(P::openAI);
    controller->run(summarize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }));
    EXPECT_FALSE(result()->usage);
    EXPECT_EQ(controller->cloudBalance(), 38);
}

TEST(AIControllerUsage, CountsCreditsWithOneWordForOne) {
    test::ensureApplication(); // counted words take their English forms from the application
    // Only 1 takes the singular; 0 counts as plural, as in English.
    EXPECT_EQ(AIController::usageText(1, 41), "1 credit \u00B7 41 left");
    EXPECT_EQ(AIController::usageText(3, 38), "3 credits \u00B7 38 left");
    // The balance is written without a thousands separator.
    EXPECT_EQ(AIController::usageText(0, 12000), "0 credits \u00B7 12000 left");
}

} // namespace
} // namespace orvel
