/*
 * Checks the rules that providers share around a stream, mostly by calling static functions with
 * tables of cases and no server. Input is measured against each provider's limit before sending,
 * and request headers are checked so that a key can't leave over plain HTTP. Transport failures,
 * HTTP error bodies and broken JSON are turned into one error type with a sentence for the user.
 * The last tests run the JSON readers against malformed documents and show the on-device provider
 * refusing every request on Linux.
 */
#include "OrvelAI/Keys/AIKeyValidator.h"
#include "OrvelAI/Providers/AnthropicProvider.h"
#include "OrvelAI/Providers/FlexibleString.h"
#include "OrvelAI/Providers/GeminiProvider.h"
#include "OrvelAI/Providers/OllamaProvider.h"
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"
#include "OrvelAI/Providers/OnDeviceProvider.h"
#include "OrvelAI/Providers/StreamErrorEnvelope.h"
#include "OrvelAI/Providers/StreamFrame.h"
#include "OrvelAI/Settings/AIProviderSettings.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace orvel {
namespace {

using P = AIProviderID;

// The input is what the cases vary; the other fields are fixed.
AIRequest requestWith(std::string input) {
    return AIRequest{AIAction::summarize, std::move(input), std::nullopt, std::nullopt, AIModelTier::fast};
}

// Limits depend on the provider, and text of nothing but white space counts as empty. The emoji
// shows the unit: it is one code point, two UTF-16 units and four UTF-8 bytes. 16,000 of them make
// 32,000 UTF-16 units and pass a limit of 32,000; one more makes 32,002 and fails. Counting code
// points would let it through, and counting bytes would refuse both.
TEST(StreamFrame, ValidateInput) {
    const std::string emoji = "\U0001F600";
    struct Case {
        std::string input;
        P id;
        std::optional<AIError> error;
    };
    const Case cases[] = {
        {" \n\t ", P::openAI, AIError::unavailable("There's no text to work on.")},
        {"", P::ollama, AIError::unavailable("There's no text to work on.")},
        {test::repeat("a", 100'000), P::openAI, std::nullopt},
        {test::repeat("a", 100'001), P::anthropic, AIError::inputTooLarge(100'000)},
        {test::repeat("a", 24'001), P::lmStudio, AIError::inputTooLarge(24'000)},
        {test::repeat(emoji, 16'000), P::orvelCloud, std::nullopt},
        {test::repeat(emoji, 16'001), P::orvelCloud, AIError::inputTooLarge(32'000)},
        {test::repeat(emoji, 16'001), P::gemini, std::nullopt},
        {test::repeat("b", 6'001), P::onDevice, AIError::inputTooLarge(6'000)},
    };
    for (const Case& c : cases) {
        const auto result = StreamFrame::validateInput(requestWith(c.input), c.id);
        // Turns the result into an optional error, so success and failure go through one
        // comparison.
        EXPECT_EQ(result.has_value() ? std::nullopt : std::optional(result.error()), c.error) << rawValue(c.id);
    }
}

TEST(StreamFrame, MapAIError) {
    using K = HttpError::Kind;
    struct Case {
        AIFailure failure;
        P id;
        AIError mapped;
    };
    // An error that is already an AIError passes unchanged. A failed connection asks whether the
    // program is running for Ollama and LM Studio, which run locally, but not for a remote
    // service. The text of an unclassified transport error is shown as it is, while the detail of
    // a JSON failure is replaced by a general sentence.
    const Case cases[] = {
        {AIError::rateLimited(), P::openAI, AIError::rateLimited()},
        {HttpError{K::cancelled, ""}, P::openAI, AIError::cancelled()},
        {HttpError{K::cannotConnectToHost, ""}, P::ollama, AIError::unavailable("Couldn't reach Ollama. Is it running?")},
        {HttpError{K::cannotFindHost, ""}, P::lmStudio, AIError::unavailable("Couldn't reach LM Studio. Is it running?")},
        {HttpError{K::cannotConnectToHost, ""}, P::anthropic, AIError::unavailable("Couldn't reach Anthropic.")},
        {HttpError{K::notConnectedToInternet, ""}, P::gemini, AIError::unavailable("You're offline.")},
        {HttpError{K::networkConnectionLost, ""}, P::openRouter,
         AIError::unavailable("The connection to OpenRouter was lost.")},
        {HttpError{K::timedOut, ""}, P::ollama, AIError::unavailable("Ollama didn't respond in time.")},
        {HttpError{K::other, "SSL certificate problem"}, P::openAI, AIError::provider("SSL certificate problem")},
        {JSONDecodingFailure{"x"}, P::gemini, AIError::provider("Unexpected response from Google Gemini.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamFrame::mapAIError(c.failure, c.id), c.mapped) << c.mapped.errorDescription("en_US");
    }
}

TEST(StreamFrame, ParseErrorBody) {
    using B = StreamFrame::ErrorBody;
    // One string sits on the message limit and one is a byte past it, so the cases show both the
    // untouched and the shortened form.
    const std::string long500 = test::repeat("m", 500);
    const std::string long501 = test::repeat("m", 501);
    struct Case {
        std::string body;
        B parsed;
    };
    // The second field is the error code as text: a number becomes its digits, and without a
    // usable code the type or status takes its place. A message from JSON is cut at 500 characters
    // and gains an ellipsis; a plain text body is trimmed and cut at 300 without one. An object of
    // another shape and an HTML page give nothing, but a JSON array is treated as plain text.
    const Case cases[] = {
        {R"({"error":{"message":"Bad key","code":"invalid_api_key"}})", {"Bad key", "invalid_api_key"}},
        {R"({"error":{"message":"Slow down","code":429}})", {"Slow down", "429"}},
        {R"({"error":{"message":"x","type":"overloaded_error"}})", {"x", "overloaded_error"}},
        {R"({"error":{"message":"x","code":null,"status":"RESOURCE_EXHAUSTED"}})", {"x", "RESOURCE_EXHAUSTED"}},
        {R"({"error":{"message":7}})", {std::nullopt, std::nullopt}},
        {R"({"error":"model not found"})", {"model not found", std::nullopt}},
        {R"({"message":"top level","code":"c1"})", {"top level", "c1"}},
        {R"({"detail":"other shape"})", {std::nullopt, std::nullopt}},
        {R"({"error":{"message":")" + long500 + R"("}})", {long500, std::nullopt}},
        {R"({"error":{"message":")" + long501 + R"("}})", {long500 + "\u2026", std::nullopt}},
        {"  Service temporarily down \n", {"Service temporarily down", std::nullopt}},
        {"<html><body>502</body></html>", {std::nullopt, std::nullopt}},
        {"", {std::nullopt, std::nullopt}},
        {R"(["an", "array"])", {"[\"an\", \"array\"]", std::nullopt}},
        {test::repeat("p", 400), {test::repeat("p", 300), std::nullopt}},
    };
    for (const Case& c : cases) {
        // The trace shows the start of the body, since some bodies are hundreds of characters
        // long.
        EXPECT_EQ(StreamFrame::parseErrorBody(asBytes(c.body)), c.parsed) << c.body.substr(0, 80);
    }
}

TEST(StreamFrame, MapHTTPFailure) {
    struct Case {
        int status;
        std::string body;
        P id;
        AIError mapped;
    };
    // For 401 the server's message gets the provider's name in front, and without a message 401
    // and 403 say that the key was rejected. A 429 normally means a rate limit, but an exhausted
    // quota keeps its status and message. For 413 the body is ignored and the provider's own input
    // limit is reported. Other statuses use the server's message, or a standard phrase when the
    // body is empty or HTML.
    const Case cases[] = {
        {401, R"({"error":{"message":"Incorrect API key provided"}})", P::openAI,
         AIError::http(401, "OpenAI: Incorrect API key provided")},
        {401, "", P::openAI, AIError::http(401, "OpenAI rejected the API key.")},
        {403, "<html>denied</html>", P::openRouter, AIError::http(403, "OpenRouter rejected the API key.")},
        {429, R"({"error":{"message":"You exceeded your quota","code":"insufficient_quota"}})", P::openAI,
         AIError::http(429, "You exceeded your quota")},
        {429, R"({"error":{"message":"Rate limit","code":"rate_limit_exceeded"}})", P::openAI, AIError::rateLimited()},
        {429, "", P::openAI, AIError::rateLimited()},
        {413, R"({"error":{"message":"whatever"}})", P::lmStudio, AIError::inputTooLarge(24'000)},
        {500, "<html><h1>oops</h1></html>", P::openAI, AIError::http(500, "Internal Server Error")},
        {404, "", P::openAI, AIError::http(404, "Not Found")},
        {502, R"({"error":{"message":"upstream"}})", P::openRouter, AIError::http(502, "upstream")},
        {307, "", P::openAI, AIError::http(307, "Redirected")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamFrame::mapHTTPFailure(c.status, asBytes(c.body), c.id), c.mapped) << c.status;
    }
    // An empty span is a valid body, and the user sees the phrase without the status number.
    EXPECT_EQ(StreamFrame::mapHTTPFailure(500, {}, P::openAI).errorDescription("en_US"), "Internal Server Error");
}

TEST(StreamFrame, ErrorRecordsDecodeStrictly) {
    using Json = nlohmann::json;
    // Integers become their decimal text, so a code compares the same whether the server sends a
    // number or a string. Fractions, booleans, objects and null are refused, not converted.
    EXPECT_EQ(FlexibleString::decode(Json("abc")), FlexibleString{"abc"});
    EXPECT_EQ(FlexibleString::decode(Json(429)), FlexibleString{"429"});
    EXPECT_EQ(FlexibleString::decode(Json(-3)), FlexibleString{"-3"});
    for (const Json& bad : {Json(1.5), Json(true), Json::object(), Json()}) {
        EXPECT_FALSE(FlexibleString::decode(bad).has_value()) << bad.dump();
    }
    // The unknown field x is ignored, but a known field of the wrong type fails the whole record.
    const auto full = StreamErrorEnvelope::decode(Json::parse(R"({"error":{"message":"m","type":"t","code":5,"x":1}})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->error, (StreamErrorEnvelope::Detail{"m", "t", FlexibleString{"5"}}));
    // A null error means that there is none, while an empty object is an error without details.
    // The two have to stay distinct.
    EXPECT_EQ(StreamErrorEnvelope::decode(Json::parse(R"({"error":null})"))->error, std::nullopt);
    EXPECT_EQ(StreamErrorEnvelope::decode(Json::parse(R"({"error":{}})"))->error, StreamErrorEnvelope::Detail{});
    // An error given as plain text is refused here, although parseErrorBody accepts that shape.
    for (std::string_view bad : {R"({"error":"text"})", R"({"error":{"message":1}})", R"({"error":{"code":true}})", "[]"}) {
        EXPECT_FALSE(StreamErrorEnvelope::decode(Json::parse(bad)).has_value()) << bad;
    }
}

TEST(StreamFrame, KeysTravelOnlyOverHttpsOrToThisMachine) {
    struct Case {
        std::string_view url;
        bool withKey;
        bool sent;
        bool loopbackOnly;
    };
    // A key may go over HTTPS to any host, or over plain HTTP to a loopback host, and the second
    // kind of request is marked loopbackOnly. A host name that merely starts with 127 isn't a
    // loopback address, and neither is a name on the local network. Without a key nothing is
    // refused or marked, even over plain HTTP.
    constexpr Case cases[] = {
        {"https://api.openai.com/v1/chat/completions", true, true, false},
        {"http://192.0.2.1/v1/chat/completions", true, false, false},
        {"http://127.evil.com/v1/chat/completions", true, false, false},
        {"http://printer.local:1234/v1/models", true, false, false},
        {"http://localhost:1234/v1/chat/completions", true, true, true},
        {"http://127.0.0.1:1234/v1/chat/completions", true, true, true},
        {"http://[::1]:11434/api/chat", true, true, true},
        {"http://192.0.2.1/v1/chat/completions", false, true, false}, // nothing secret to protect
    };
    for (const Case& c : cases) {
        HttpRequest request;
        // Dereferenced without a check, so each address in the table has to parse.
        request.url = *Url::parse(c.url);
        // An ordinary header is present in every case, so it is the secret one that decides the
        // outcome.
        request.headers = {{"Content-Type", "application/json"}};
        if (c.withKey) {
            request.headers.emplace_back("x-goog-api-key", "k");
        }
        const auto guarded = StreamFrame::guardSecrets(request, P::gemini);
        EXPECT_EQ(guarded.has_value(), c.sent) << c.url;
        if (!guarded) {
            EXPECT_EQ(guarded.error(),
                      AIError::unavailable("Google Gemini's address must start with https:// to send your key."));
        }
        // guardSecrets sets the flag on the caller's request. It is checked after a refusal too,
        // where it has to stay false.
        EXPECT_EQ(request.loopbackOnly, c.loopbackOnly) << c.url;
    }
    // Header names are matched without regard to case, as HTTP treats them.
    for (std::string_view name : {"Authorization", "authorization", "X-Api-Key", "x-goog-api-key"}) {
        EXPECT_TRUE(StreamFrame::isSecretHeader(name)) << name;
    }
    EXPECT_FALSE(StreamFrame::isSecretHeader("X-Title"));
}

// Replies, model lists and stored settings are read by the strict rules of all outside JSON: a
// NUL after a whole document, or nesting past 512, is a broken reply, not the document before it.
TEST(StreamFrame, OutsideJSONIsReadStrictly) {
    // `good` is a document the reader accepts, and `reads` tells whether it accepted a given body;
    // what it read from it isn't compared. `good` has to be a non-empty object that starts with
    // its brace, because nestedIn cuts that brace off.
    struct Reader {
        std::string name;
        std::string good;
        std::function<bool(std::string_view)> reads;
    };
    const auto event = [](std::string_view body) { return SSEEvent{std::nullopt, std::string(body)}; };
    const Reader readers[] = {
        {"an OpenAI chunk", R"({"choices":[{"delta":{"content":"hi"}}]})",
         [&](std::string_view body) { return OpenAICompatibleProvider::handleEvent(event(body), P::openAI).has_value(); }},
        {"an Anthropic event", R"({"type":"ping"})",
         [&](std::string_view body) { return AnthropicProvider::handleEvent(event(body)).has_value(); }},
        {"a Gemini chunk", R"({"candidates":[{"content":{"parts":[{"text":"hi"}]}}]})",
         [&](std::string_view body) { return GeminiProvider::handleEvent(event(body)).has_value(); }},
        {"an Ollama line", R"({"message":{"content":"hi"},"done":false})",
         [](std::string_view body) { return OllamaProvider::NDJSONDecoder().feed(body).has_value(); }},
        {"a model list", R"({"data":[{"id":"gpt-x"}]})",
         [](std::string_view body) { return AIKeyValidator::modelNames(P::openAI, body).has_value(); }},
        {"stored provider settings", R"({"provider":"ollama"})",
         [](std::string_view body) { return parseAIProviderSettings(body).has_value(); }},
    };
    // Puts an extra field in front of the others. For {"type":"ping"} and a depth of 2 it gives
    // {"extra":[[]],"type":"ping"}. The enclosing object is a level of its own, so 511 brackets
    // reach 512 levels and pass, and 512 brackets reach 513 and fail.
    const auto nestedIn = [](const std::string& object, std::size_t depth) {
        return "{\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + "," + object.substr(1);
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_TRUE(reader.reads(reader.good));
        EXPECT_TRUE(reader.reads(nestedIn(reader.good, 511)));
        EXPECT_FALSE(reader.reads(nestedIn(reader.good, 512)));
        // The NUL is built as a string of length one because a literal "\0" would end at once and
        // add nothing. A reader that stopped at the NUL would accept both this body and the next.
        EXPECT_FALSE(reader.reads(reader.good + std::string(1, '\0') + "{}"));
        EXPECT_FALSE(reader.reads(reader.good + std::string(1, '\0')));
    }
}

TEST(OnDeviceProvider, IsNeverAvailableOnLinux) {
    OnDeviceProvider provider;
    // The same sentence is expected from availability and from a stream, so the two can't drift
    // apart.
    const AIError linux = AIError::unavailable("On-device AI isn't available on Linux.");
    EXPECT_EQ(provider.availability(), AIAvailability::unavailable("On-device AI isn't available on Linux."));
    struct Case {
        std::string input;
        AIError error;
    };
    const Case cases[] = {
        {"Some text.", linux},
        {"  \n", AIError::unavailable("There's no text to work on.")}, // the input check comes first
        {test::repeat("a", 6'001), AIError::inputTooLarge(6'000)},
    };
    for (const Case& c : cases) {
        AIEventStream stream = provider.stream(requestWith(c.input));
        using Next = std::expected<std::optional<AIStreamEvent>, AIError>;
        // stream itself returns normally, and the refusal arrives as the result of the first next.
        // Input that is empty or one character over the limit gets its own error in place of the
        // platform's.
        EXPECT_EQ(stream.next(), Next(std::unexpected(c.error)));
    }
}

} // namespace
} // namespace orvel
