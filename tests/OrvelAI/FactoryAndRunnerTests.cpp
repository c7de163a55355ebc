// The provider factory and the runner: which provider each identifier gets, and one run
// over scripted providers.

#include "FakeAIServer.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Providers/AIProviderFactory.h"
#include "OrvelAI/Providers/OnDeviceProvider.h"
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"
#include "OrvelAI/Runner/AIRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>
#include <mutex>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using P = AIProviderID;
using Json = nlohmann::json;

// The parse result is dereferenced unchecked, so the text passed here must be one that Url::parse
// accepts.
Url url(std::string_view text) { return *Url::parse(text); }

// Only the entries the factory tests tell apart are set: two tiers for OpenAI, a doubled prefix
// for Gemini and another address for Ollama. What the other rows expect, such as the Anthropic
// model, comes from defaults(), so a change of the defaults shows up in these tests.
AIProviderSettings configured() {
    AIProviderSettings settings = AIProviderSettings::defaults();
    settings.provider = P::lmStudio;
    settings.models[P::openAI] = "gpt-fast";
    settings.smartModels[P::openAI] = "gpt-smart";
    settings.models[P::gemini] = "models/models/gemini-x";
    settings.baseURLs[P::ollama] = url("http://192.168.1.20:11434");
    return settings;
}

// Declared ahead because the Gemini prefix test needs it before its definition further down.
AIRequest requestFor(AIAction action);

// Each factory gets a key store of its own, so a test that sends a request to a provider with a
// key must first store one through factory.keys.
AIProviderFactory factoryFor(AIProviderSettings settings) {
    return AIProviderFactory{std::move(settings), std::make_shared<InMemoryAIKeyStore>(), {},
                             std::make_shared<HttpSession>()};
}

TEST(AIProviderFactory, EveryIdentifierGetsItsBaseURLAndTheModelOfItsTier) {
    const AIProviderFactory factory = factoryFor(configured());
    using A = AIProviderFactory::Arguments;
    // An empty id asks the factory to fall back on the provider named in the settings.
    struct Case {
        std::optional<P> id;
        AIModelTier tier;
        A expected;
    };
    // OpenAI appears once per tier because configured() gives it two models: fast takes the entry
    // of models, smart the one of smartModels. Ollama has only its address configured, so its
    // model is a default. The on-device and cloud rows read their address back from the settings,
    // so they check that it is passed on, not its text.
    const Case cases[] = {
        // No identifier: the settings' provider, LM Studio with its default address and no model.
        {std::nullopt, AIModelTier::fast, A{P::lmStudio, url("http://localhost:1234/v1"), ""}},
        {P::onDevice, AIModelTier::fast, A{P::onDevice, factory.settings.baseURL(P::onDevice), ""}},
        {P::openAI, AIModelTier::fast, A{P::openAI, url("https://api.openai.com/v1"), "gpt-fast"}},
        {P::openAI, AIModelTier::smart, A{P::openAI, url("https://api.openai.com/v1"), "gpt-smart"}},
        {P::anthropic, AIModelTier::smart, A{P::anthropic, url("https://api.anthropic.com/v1"), "claude-sonnet-5"}},
        // The factory passes the stored model on as it is; the Gemini provider removes one prefix.
        {P::gemini, AIModelTier::fast,
         A{P::gemini, url("https://generativelanguage.googleapis.com/v1beta"), "models/models/gemini-x"}},
        {P::openRouter, AIModelTier::fast, A{P::openRouter, url("https://openrouter.ai/api/v1"), "openai/gpt-6-luna"}},
        {P::ollama, AIModelTier::smart, A{P::ollama, url("http://192.168.1.20:11434"), "gemma4:e4b"}},
        {P::orvelCloud, AIModelTier::fast, A{P::orvelCloud, factory.settings.baseURL(P::orvelCloud), ""}},
    };
    // The label keeps a failing row recognisable, since an empty id has no raw value to print.
    for (const Case& c : cases) {
        const std::string label = c.id ? std::string(rawValue(*c.id)) : "none";
        EXPECT_EQ(factory.arguments(c.id, c.tier), c.expected) << label;
        // The provider is built from the same id and tier as the arguments just compared; the
        // assertion on it stops the test before a null pointer would be dereferenced.
        const auto provider = factory.make(c.id, c.tier);
        ASSERT_TRUE(provider) << label;
        EXPECT_EQ(provider->id(), c.expected.id) << label;
    }
}

TEST(AIProviderFactory, BuildsTheProviderTypeOfEachIdentifier) {
    const AIProviderFactory factory = factoryFor(configured());
    EXPECT_TRUE(std::dynamic_pointer_cast<OnDeviceProvider>(factory.make(P::onDevice)));
    // The cast gives null for any other type, so a true result proves the type. These three
    // identifiers share one provider class.
    for (const P id : {P::openAI, P::openRouter, P::lmStudio}) {
        EXPECT_TRUE(std::dynamic_pointer_cast<OpenAICompatibleProvider>(factory.make(id))) << rawValue(id);
    }
    // Whatever stands for a provider, every identifier gets one that names itself.
    for (const P id : allAIProviderIDs) {
        EXPECT_EQ(factory.make(id)->id(), id) << rawValue(id);
    }
}

// The provider really receives the model of the request's tier and the configured address.
TEST(AIProviderFactory, TheRequestFormUsesTheRequestsTier) {
    test::FakeAIServer server;
    test::FakeAIServer::Script script;
    // One piece carries both the only delta and the closing [DONE], so the run ends without
    // waiting for more.
    script.pieces = {{"data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n", 0ms}};
    server.script("/v1/chat/completions", script);

    AIProviderSettings settings = configured();
    settings.provider = P::openAI;
    // factoryFor takes the settings by value, so the address has to be in place before the factory
    // is made. The server's base ends in /v1, and the provider adds /chat/completions, which gives
    // the scripted path.
    settings.baseURLs[P::openAI] = url(server.baseURL());
    AIProviderFactory factory = factoryFor(settings);
    (void)factory.keys->setAPIKey("sk-test", P::openAI);

    // The tier travels inside the request, and the identifier comes from settings.provider, so
    // make(smart) needs no further arguments.
    const AIRequest smart{AIAction::shorten, "Make this shorter.", std::nullopt, std::nullopt, AIModelTier::smart};
    const auto provider = factory.make(smart);
    const auto result = AIRunner().run(smart, *provider, {});
    ASSERT_TRUE(result) << result.error().errorDescription();
    EXPECT_EQ(result->text, "ok");
    const auto recorded = server.recorded();
    ASSERT_EQ(recorded.size(), 1u);
    // The body that reached the server is the proof: a factory that ignored the tier would have
    // sent "gpt-fast".
    EXPECT_EQ(Json::parse(recorded[0].body)["model"], "gpt-smart");
}

// The stored model keeps its prefixes in the factory; the Gemini provider removes exactly one,
// which the request's path shows.
TEST(AIProviderFactory, TheGeminiModelLosesOnePrefix) {
    // One server serves all rows, so its record of requests grows from row to row.
    test::FakeAIServer server;
    struct Case {
        std::string stored;
        std::string path;
    };
    // In the last row "models/models/gemini-x" loses one prefix and becomes "models/gemini-x"; the
    // provider then puts its own "models/" in front, which leaves two in the path. The first two
    // rows meet at the same path, with and without the prefix.
    const Case cases[] = {
        {"models/gemini-x", "/v1/models/gemini-x:streamGenerateContent"},
        {"gemini-x", "/v1/models/gemini-x:streamGenerateContent"},
        {"models/models/gemini-x", "/v1/models/models/gemini-x:streamGenerateContent"},
    };
    for (const Case& c : cases) {
        AIProviderSettings settings = configured();
        settings.models[P::gemini] = c.stored;
        settings.baseURLs[P::gemini] = url(server.baseURL());
        AIProviderFactory factory = factoryFor(settings);
        (void)factory.keys->setAPIKey("gm-key", P::gemini);
        // The count is taken before the run so that the row checks its own request. No script is
        // set, so the server answers 404 and the result is dropped; the request is recorded all
        // the same.
        const auto before = server.recorded().size();
        (void)AIRunner().run(requestFor(AIAction::summarize), *factory.make(P::gemini), {});
        const auto recorded = server.recorded();
        ASSERT_EQ(recorded.size(), before + 1) << c.stored;
        EXPECT_EQ(recorded.back().path, c.path) << c.stored;
    }
}

// ---- AIRunner over scripted providers ----

// A provider whose stream the test writes by hand through the sink.
class ScriptedProvider final : public AIProvider {
public:
    // The default id matters to the runner tests, whose expected sentences begin with "Ollama".
    explicit ScriptedProvider(P id = P::ollama) : id_(id) {}
    P id() const override { return id_; }
    AIAvailability availability() override { return AIAvailability::available(); }
    // The sink must be stored before ready is set: another thread polls the atomic flag and uses
    // the sink as soon as it reads true.
    AIEventStream stream(const AIRequest&) override {
        auto channel = AIEventChannel::make();
        sink.emplace(std::move(channel.sink));
        ready = true;
        return std::move(channel.stream);
    }
    // Empty until stream() has been called, so wait for ready before using it.
    std::optional<AIEventSink> sink;
    std::atomic<bool> ready = false;

private:
    P id_;
};

// A provider that plays a fixed list of events and then ends (or fails).
class ListProvider final : public AIProvider {
public:
    // Without a failure the stream finishes normally after the last event; with one it fails
    // there, after the events have been delivered.
    ListProvider(std::vector<AIStreamEvent> events, std::optional<AIError> failure = std::nullopt, P id = P::ollama)
        : events_(std::move(events)), failure_(std::move(failure)), id_(id) {}
    P id() const override { return id_; }
    AIAvailability availability() override { return AIAvailability::available(); }
    // All events are written before the stream is handed back, so they wait in the channel and no
    // second thread is needed. A done event comes only from the list; finish() is called whether
    // or not the list held one.
    AIEventStream stream(const AIRequest&) override {
        auto channel = AIEventChannel::make();
        for (const AIStreamEvent& event : events_) {
            channel.sink.yield(event);
        }
        if (failure_) {
            channel.sink.fail(*failure_);
        } else {
            channel.sink.finish();
        }
        return std::move(channel.stream);
    }

private:
    std::vector<AIStreamEvent> events_;
    std::optional<AIError> failure_;
    P id_;
};

AIRequest requestFor(AIAction action) { return AIRequest{action, "Some input.", std::nullopt, std::nullopt, AIModelTier::fast}; }

TEST(AIRunner, StreamsAndCleansOrFailsAsTheStreamEnds) {
    using E = AIStreamEvent;
    // An opening and a closing fence with nothing between them.
    const std::string fences = "```\n```";
    struct Case {
        std::string label;
        AIAction action;
        std::vector<E> events;
        std::optional<AIError> streamFailure;
        std::expected<AIRunResult, AIError> expected;
        std::vector<std::string> deltas;
    };
    // The deltas column holds the pieces exactly as they were streamed, while the expected result
    // is cleaned as a whole. "  <text>Hi" and "</text>\n" reach the callback untouched, yet the
    // result is "Hi", because the tags can only be matched once the pieces are joined. The same
    // empty fences count as an empty response for fixGrammar but are kept for explainCode, so
    // cleaning depends on the action. A failure after "Par" gives the error alone, though the
    // callback has already seen the piece.
    const Case cases[] = {
        {"two pieces and a usage", AIAction::summarize, {E::delta("Hel"), E::delta("lo"), E::done({1, 99})},
         std::nullopt, AIRunResult{"Hello", {1, 99}}, {"Hel", "lo"}},
        {"cleaned of its fence and spaces", AIAction::summarize, {E::delta("  <text>Hi"), E::delta("</text>\n"), E::done()},
         std::nullopt, AIRunResult{"Hi", {}}, {"  <text>Hi", "</text>\n"}},
        {"white space only", AIAction::summarize, {E::delta(" \n\t "), E::done()}, std::nullopt,
         std::unexpected(AIError::provider("Ollama returned an empty response.")), {" \n\t "}},
        {"empty code fences", AIAction::fixGrammar, {E::delta(fences), E::done()}, std::nullopt,
         std::unexpected(AIError::provider("Ollama returned an empty response.")), {fences}},
        {"empty code fences explained", AIAction::explainCode, {E::delta(fences), E::done()}, std::nullopt,
         AIRunResult{fences, {}}, {fences}},
        {"rate limited after a piece", AIAction::summarize, {E::delta("Par")}, AIError::rateLimited(),
         std::unexpected(AIError::rateLimited()), {"Par"}},
        {"no events at all", AIAction::summarize, {}, std::nullopt,
         std::unexpected(AIError::provider("Ollama returned an empty response.")), {}},
    };
    for (const Case& c : cases) {
        ListProvider provider(c.events, c.streamFailure);
        std::vector<std::string> seen;
        // The piece is a view, so it is copied into seen before the callback returns.
        const auto result =
            AIRunner().run(requestFor(c.action), provider, [&](std::string_view piece) { seen.emplace_back(piece); });
        EXPECT_EQ(result, c.expected) << c.label;
        EXPECT_EQ(seen, c.deltas) << c.label;
    }
}

TEST(AIRunner, CancellingBetweenTwoPiecesEndsCancelledWithoutText) {
    ScriptedProvider provider;
    std::stop_source stop;
    // Guards seen, which the callback fills on the runner's thread while the test reads it on its
    // own.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    // The launch policy forces a real thread, as the test has to feed the provider while the run
    // is blocked. The future is declared last and so destroyed first; its destructor waits for the
    // run, which uses all the locals above by reference.
    auto running = std::async(std::launch::async, [&] {
        return AIRunner().run(requestFor(AIAction::summarize), provider,
                              [&](std::string_view piece) {
                                  std::lock_guard lock(mutex);
                                  seen.emplace_back(piece);
                                  changed.notify_all();
                              },
                              stop.get_token());
    });
    // The runner asks for its stream on its own thread.
    for (int i = 0; i < 500 && !provider.ready; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(provider.ready);
    // No done event and no finish follow, so the stream stays open and only the stop can end this
    // run.
    provider.sink->yield(AIStreamEvent::delta("Hel"));
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a piece that arrived before the wait began, when the
        // notification would otherwise be missed. Stopping only after "Hel" was seen puts the stop
        // between two pieces.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return seen.size() == 1; }));
    }
    stop.request_stop();
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready) << "the runner kept waiting after the stop";
    // Once the result is here the callback can no longer run, so seen is read below without the
    // lock.
    const auto result = running.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AIError::cancelled());
    EXPECT_EQ(result.error().errorDescription(), "Cancelled.");
    EXPECT_EQ(seen, std::vector<std::string>{"Hel"});
}

TEST(AIRunner, AStopFoundAtTheEndStillCancels) {
    // Both events are already queued when the run starts, so the complete text is at hand when the
    // stop comes. The run must still end as cancelled and not return "Hello".
    ListProvider provider({AIStreamEvent::delta("Hello"), AIStreamEvent::done()});
    std::stop_source stop;
    // The stop arrives while the last piece is handed on.
    const auto result = AIRunner().run(requestFor(AIAction::summarize), provider,
                                       [&](std::string_view) { stop.request_stop(); }, stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AIError::cancelled());
}

TEST(AIRunner, TheUnbuiltOrUnavailableProviderFailsWithItsSentence) {
    // Needs neither a server nor a key. The expected sentence names Linux, so this test is tied to
    // that platform.
    OnDeviceProvider onDevice;
    const auto result = AIRunner().run(requestFor(AIAction::summarize), onDevice, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errorDescription(), "On-device AI isn't available on Linux.");
}

} // namespace
} // namespace orvel
