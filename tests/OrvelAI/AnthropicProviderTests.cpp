#include "ProviderTestSupport.h"

#include "OrvelAI/Keys/KeychainAIKeyStore.h"
#include "OrvelAI/Providers/AnthropicProvider.h"
#include "OrvelCore/Keyring/MemoryKeychain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Server = test::FakeAIServer;
using test::pieces;
using test::readToEnd;

// One event as the messages API writes it: its name, then its data.
std::string event(std::string_view name, const Json& data) {
    return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}
std::string text(std::string_view piece) {
    return event("content_block_delta", {{"type", "content_block_delta"},
                                         {"index", 0},
                                         {"delta", {{"type", "text_delta"}, {"text", piece}}}});
}
const std::string stop = event("message_stop", {{"type", "message_stop"}});

class Anthropic : public testing::Test {
protected:
    std::shared_ptr<AnthropicProvider> make(std::string model = "claude-test",
                                            std::optional<std::string> key = "sk-ant-secret",
                                            std::optional<std::string> base = std::nullopt) {
        return std::make_shared<AnthropicProvider>(*Url::parse(base.value_or(server.baseURL())),
                                                   std::move(model),
                                                   test::keysWith(key, AIProviderID::anthropic), session);
    }

    Server server;
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
};

TEST(AnthropicMaxTokens, GrowsWithTheInputUpToItsCeiling) {
    struct Case {
        std::size_t characters;
        std::int64_t maxTokens;
    };
    constexpr Case cases[] = {
        {0, 1024},    {1, 1024},        {1024, 1024},     {1025, 1026},      {1028, 1026},
        {1029, 1028}, {31'740, 16'382}, {31'741, 16'384}, {100'000, 16'384},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnthropicProvider::maxTokens(std::string(c.characters, 'a')), c.maxTokens) << c.characters;
    }
    // Characters, not bytes: 1025 emoji of two code points each are 1025 characters.
    std::string flags;
    for (int i = 0; i < 1025; ++i) {
        flags += "\U0001F1E9\U0001F1EA";
    }
    EXPECT_EQ(AnthropicProvider::maxTokens(flags), 1026);
}

TEST_F(Anthropic, StreamCases) {
    const auto delta = [](std::string piece) { return AIStreamEvent::delta(std::move(piece)); };
    const AIStreamEvent done = AIStreamEvent::done();
    const AIError unexpected = AIError::provider("Unexpected response from Anthropic.");
    const auto error = [](const Json& detail) {
        return event("error", {{"type", "error"}, {"error", detail}});
    };
    const test::StreamCase cases[] = {
        {"a whole answer",
         {event("message_start", {{"type", "message_start"}, {"message", {{"id", "msg_1"}}}}),
          event("content_block_start", {{"type", "content_block_start"}, {"index", 0}}),
          event("ping", {{"type", "ping"}}), text("Hel"), text("lo"),
          event("content_block_stop", {{"type", "content_block_stop"}}),
          event("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}}),
          stop},
         {delta("Hel"), delta("lo"), done},
         {}},
        {"message_stop ends it, later events unread",
         {text("a"), stop, text("never"), "data: {broken\n\n"},
         {delta("a"), done},
         {}},
        {"other delta types, empty or missing text give nothing",
         {event("content_block_delta",
                {{"type", "content_block_delta"}, {"delta", {{"type", "input_json_delta"}, {"text", "x"}}}}),
          event("content_block_delta",
                {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", ""}}}}),
          event("content_block_delta",
                {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}}}}),
          event("content_block_delta", {{"type", "content_block_delta"}}), stop},
         {done},
         {}},
        {"the event name is not read",
         {"event: message_stop\ndata: " + Json{{"type", "ping"}}.dump() + "\n\n", text("b")},
         {delta("b"), done},
         {}},
        {"empty data gives nothing", {"event: ping\ndata:\n\n", stop}, {done}, {}},
        {"overloaded",
         {text("part"), error({{"type", "overloaded_error"}, {"message", "Overloaded"}})},
         {delta("part")},
         AIError::http(529, "Anthropic is overloaded. Try again shortly.")},
        {"rate limited",
         {error({{"type", "rate_limit_error"}, {"message", "slow down"}})},
         {},
         AIError::rateLimited()},
        {"too large", {error({{"type", "request_too_large"}})}, {}, AIError::inputTooLarge(100'000)},
        {"another error with a message",
         {error({{"type", "api_error"}, {"message", "Internal"}})},
         {},
         AIError::provider("Anthropic: Internal")},
        {"an error without type or message",
         {error(Json::object())},
         {},
         AIError::provider("Anthropic: Anthropic stopped with an error.")},
        {"no error member at all",
         {event("error", {{"type", "error"}})},
         {},
         AIError::provider("Anthropic: Anthropic stopped with an error.")},
        {"not JSON", {text("a"), "data: not json\n\n"}, {delta("a")}, unexpected},
        {"no type", {"data: {\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}}\n\n"}, {}, unexpected},
        {"text of the wrong type",
         {"data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":7}}\n\n"},
         {},
         unexpected},
        {"no message_stop: one done is added", {text("x")}, {delta("x"), done}, {}},
        {"cut mid-event",
         {"event: content_block_delta\ndata: {\"type\":\"content_block_delta\",",
          "\"delta\":{\"type\":\"text_delta\",\"text\":\"cut\"}}\n", "\n"},
         {delta("cut"), done},
         {}},
        {"a 2 MiB line", {"data: {\"type\":\"" + std::string(2 << 20, 'x')}, {}, unexpected},
    };
    test::expectStreamCases(server, "/v1/messages", "text/event-stream", cases,
                            [&] { return make()->stream(test::requestFor(AIAction::summarize)); });
}

TEST_F(Anthropic, HttpFailures) {
    const test::FailureCase cases[] = {
        {529, R"({"type":"error","error":{"type":"overloaded_error","message":"Something else"}})",
         "application/json", AIError::http(529, "Anthropic is overloaded. Try again shortly.")},
        {529, "<html></html>", "text/html",
         AIError::http(529, "Anthropic is overloaded. Try again shortly.")},
        {401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
         "application/json", AIError::http(401, "Anthropic: invalid x-api-key")},
        {401, "", "text/plain", AIError::http(401, "Anthropic rejected the API key.")},
        {429, R"({"type":"error","error":{"type":"rate_limit_error","message":"slow"}})", "application/json",
         AIError::rateLimited()},
        {500, "<html><body>oops</body></html>", "text/html", AIError::http(500, "Internal Server Error")},
        {502, std::string(70'000, ' ') + R"({"error":{"message":"late"}})", "application/json",
         AIError::http(502, "Bad Gateway")},
    };
    test::expectHttpFailures(server, "/v1/messages", cases,
                             [&] { return make()->stream(test::requestFor(AIAction::summarize)); });
}

TEST_F(Anthropic, Request) {
    server.script("/v1/messages", pieces({stop}));
    const std::string input(1029, 'q');
    const auto outcome =
        readToEnd(make("claude-x", "sk-ant-123")->stream(test::requestFor(AIAction::fixGrammar, input)));
    ASSERT_FALSE(outcome.error.has_value()) << test::describe(outcome.error);
    const auto recorded = server.recorded();
    ASSERT_EQ(recorded.size(), 1u);
    const auto& r = recorded.front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/messages");
    EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(r.headers.find("Accept")->second, "text/event-stream");
    EXPECT_EQ(r.headers.find("x-api-key")->second, "sk-ant-123");
    EXPECT_EQ(r.headers.find("anthropic-version")->second, "2023-06-01");
    EXPECT_EQ(r.headers.count("Authorization"), 0u);
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body.size(), 5u);
    EXPECT_EQ(body["model"], "claude-x");
    EXPECT_EQ(body["max_tokens"], 1028);
    EXPECT_EQ(body["stream"], true);
    EXPECT_TRUE(body["system"].is_string());
    EXPECT_FALSE(body["system"].get<std::string>().empty());
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(body["messages"][0]["content"], "<text>\n" + input + "\n</text>");
    EXPECT_EQ(r.body.find("sk-ant-123"), std::string::npos);
}

TEST_F(Anthropic, ALockedKeyringIsNotTakenForAMissingKey) {
    auto keychain = std::make_shared<MemoryKeychain>();
    auto keys = std::make_shared<KeychainAIKeyStore>("com.velmorecraft.tavra.ai", keychain);
    ASSERT_TRUE(keys->setAPIKey("sk-ant-locked", AIProviderID::anthropic).has_value());
    keychain->setAvailable(false);
    auto provider = std::make_shared<AnthropicProvider>(*Url::parse(server.baseURL()), "m", keys, session);
    const std::string sentence = "Your keyring is locked or not running, so Tavra can't read the Anthropic API key.";
    EXPECT_EQ(readToEnd(provider->stream(test::requestFor(AIAction::summarize))).error, AIError::unavailable(sentence));
    EXPECT_EQ(provider->availability(), AIAvailability::unavailable(sentence));
    EXPECT_TRUE(server.recorded().empty());
}

TEST_F(Anthropic, NothingIsSentWithoutAKeyOrModel) {
    EXPECT_EQ(readToEnd(make("m", std::nullopt)->stream(test::requestFor(AIAction::summarize))).error,
              AIError::missingAPIKey(AIProviderID::anthropic));
    EXPECT_EQ(readToEnd(make("", std::nullopt)->stream(test::requestFor(AIAction::summarize))).error,
              AIError::missingAPIKey(AIProviderID::anthropic));
    EXPECT_EQ(readToEnd(make("")->stream(test::requestFor(AIAction::summarize))).error,
              AIError::notConfigured(AIProviderID::anthropic));
    EXPECT_EQ(readToEnd(make()->stream(test::requestFor(AIAction::summarize, " \n\t"))).error,
              AIError::unavailable("There's no text to work on."));
    EXPECT_EQ(
        readToEnd(make()->stream(test::requestFor(AIAction::summarize, std::string(100'001, 'a')))).error,
        AIError::inputTooLarge(100'000));

    EXPECT_EQ(make()->availability(), AIAvailability::available());
    EXPECT_EQ(
        make("m", std::nullopt)->availability(),
        AIAvailability::unavailable(AIError::missingAPIKey(AIProviderID::anthropic).errorDescription()));
    EXPECT_EQ(
        make("")->availability(),
        AIAvailability::unavailable(AIError::notConfigured(AIProviderID::anthropic).errorDescription()));
    EXPECT_TRUE(server.recorded().empty());
}

TEST_F(Anthropic, TheKeyStaysOffPlainHttpRedirectsAndTheLog) {
    test::CapturedLog log;
    for (std::string_view base : {"http://192.0.2.1/v1", "http://127.evil.com/v1"}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(
            readToEnd(
                make("m", "sk-ant-secret", std::string(base))->stream(test::requestFor(AIAction::summarize)))
                .error,
            AIError::unavailable("Anthropic's address must start with https:// to send your key."))
            << base;
        // Refused before any connection attempt: no time-out was waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    test::expectRedirectNotFollowed(
        server, "/v1/messages", text("stolen") + stop,
        [&] { return make()->stream(test::requestFor(AIAction::summarize)); },
        AIError::http(307, "Redirected"));

    server.script("/v1/messages", pieces({text("fine"), stop}));
    EXPECT_FALSE(readToEnd(make()->stream(test::requestFor(AIAction::summarize))).error.has_value());
    server.script("/v1/messages",
                  pieces({R"({"error":{"message":"bad key sk-ant-secret"}})"}, "application/json", 401));
    EXPECT_EQ(readToEnd(make()->stream(test::requestFor(AIAction::summarize))).error->status(), 401);

    const auto lines = log.lines();
    EXPECT_FALSE(lines.empty());
    for (const std::string& entry : lines) {
        EXPECT_EQ(entry.find("sk-ant-secret"), std::string::npos) << entry;
    }
}

TEST_F(Anthropic, AnEndlessAnswerStopsAtFourMebibytes) {
    test::expectAnswerCap(
        server, "/v1/messages", "text/event-stream", text(std::string(64 * 1024, 'z')), 64 * 1024,
        [&] { return make()->stream(test::requestFor(AIAction::expand)); }, "Anthropic");
}

} // namespace
} // namespace orvel
