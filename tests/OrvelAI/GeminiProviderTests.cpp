/*
 * Checks the Gemini provider end to end against a scripted local server: how it decodes the event
 * stream, reports HTTP failures, builds its request and guards the key. Small helpers build the
 * JSON events, the fixture supplies a server, a session and a provider, and the shared support
 * functions run tables of cases over them. Most tests script the streaming path, read the
 * provider's stream to its end and compare events, errors or the recorded request. The scripted
 * path and the defaults of the fixture's make() have to name the same model and base.
 */
#include "ProviderTestSupport.h"

#include "OrvelAI/Providers/GeminiProvider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Server = test::FakeAIServer;
using test::pieces;
using test::readToEnd;

// One server-sent event: a data line closed by a blank line. It uses CRLF, while several raw
// strings in the tables use bare LF, so both line endings are exercised.
std::string data(const Json& chunk) {
    return "data: " + chunk.dump() + "\r\n\r\n";
}

// The finish reason is left out altogether when absent, not written as null.
Json candidate(Json parts, std::optional<std::string> finishReason = std::nullopt) {
    Json result = {{"content", {{"role", "model"}, {"parts", std::move(parts)}}}, {"index", 0}};
    if (finishReason) {
        result["finishReason"] = *finishReason;
    }
    return result;
}
// Each chunk also carries a prompt token count, yet the stream cases expect a plain done().
std::string chunk(std::string_view text, std::optional<std::string> finishReason = std::nullopt) {
    return data({{"candidates", Json::array({candidate(Json::array({{{"text", text}}}), finishReason)})},
                 {"usageMetadata", {{"promptTokenCount", 3}}}});
}

// Made up of the /v1beta base, the provider's own "models/" and make()'s default model. Change one
// and the script is no longer found, which gives a 404.
constexpr std::string_view chatPath = "/v1beta/models/gemini-test:streamGenerateContent";

class Gemini : public testing::Test {
protected:
    // The base is optional because its default depends on the server's port, known only at run
    // time. An explicit nullopt for the key stands for a user without one.
    std::shared_ptr<GeminiProvider> make(std::string model = "gemini-test",
                                         std::optional<std::string> key = "AIza-secret",
                                         std::optional<std::string> base = std::nullopt) {
        return std::make_shared<GeminiProvider>(*Url::parse(base.value_or(server.baseURL("/v1beta"))),
                                                std::move(model), test::keysWith(key, AIProviderID::gemini),
                                                session);
    }

    // Declared before the session and so destroyed after it: the server outlives the client side.
    Server server;
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
};

TEST_F(Gemini, StreamCases) {
    const auto delta = [](std::string text) { return AIStreamEvent::delta(std::move(text)); };
    // The scripts never contain such an event; the provider adds one itself when the answer ends
    // normally.
    const AIStreamEvent done = AIStreamEvent::done();
    // Shared by the rows whose data cannot be read as an answer, from broken JSON to a member of
    // the wrong type.
    const AIError unexpected = AIError::provider("Unexpected response from Google Gemini.");
    // Each row gives a label, the body pieces, the expected events and the expected error, where
    // {} means none. In the thought row the first chunk yields nothing; in the second "hmm" is
    // skipped and "A" and "B" join into one delta "AB". A reason such as PROHIBITED_CONTENT is an
    // error only while no text has come, and is shown in lower case with spaces for underscores.
    // Pieces need not match events: one row splits inside the key "text" and must still give
    // "cut". The last row sends about two million characters without a line end.
    const test::StreamCase cases[] = {
        {"text then STOP", {chunk("Hel"), chunk("lo", "STOP")}, {delta("Hel"), delta("lo"), done}, {}},
        {"a finish reason ends it, later chunks unread",
         {chunk("a", "STOP"), chunk("never"), "data: {x\n\n"},
         {delta("a"), done},
         {}},
        {"MAX_TOKENS without text", {chunk("a"), chunk("", "MAX_TOKENS")}, {delta("a"), done}, {}},
        {"thought parts are skipped",
         {data({{"candidates",
                 Json::array({candidate(Json::array({{{"text", "thinking"}, {"thought", true}}}))})}}),
          data({{"candidates", Json::array({candidate(Json::array({{{"text", "hmm"}, {"thought", true}},
                                                                   {{"text", "A"}},
                                                                   {{"text", "B"}},
                                                                   {{"thought", false}}}))})}})},
         {delta("AB"), done},
         {}},
        {"only the first candidate",
         {data({{"candidates", Json::array({candidate(Json::array({{{"text", "one"}}})),
                                            candidate(Json::array({{{"text", "two"}}}), "STOP")})}})},
         {delta("one"), done},
         {}},
        {"no candidates, empty list, no content",
         {data({{"usageMetadata", {{"totalTokenCount", 1}}}}), data({{"candidates", Json::array()}}),
          data({{"candidates", Json::array({Json::object()})}}), "data:\n\n"},
         {done},
         {}},
        {"another reason without text stops early",
         {chunk("", "SAFETY")},
         {},
         AIError::provider("Gemini stopped early (safety).")},
        {"two words in the reason",
         {chunk("", "PROHIBITED_CONTENT")},
         {},
         AIError::provider("Gemini stopped early (prohibited content).")},
        {"another reason with text ends normally", {chunk("kept", "RECITATION")}, {delta("kept"), done}, {}},
        {"a block reason wins over candidates",
         {data({{"promptFeedback", {{"blockReason", "BLOCKED_REASON_OTHER"}}},
                {"candidates", Json::array({candidate(Json::array({{{"text", "never"}}}), "STOP")})}})},
         {},
         AIError::provider("Gemini declined this text (blocked reason other).")},
        {"an error with a message",
         {chunk("part"), data({{"error", {{"code", 500}, {"message", "Internal error"}}}})},
         {delta("part")},
         AIError::provider("Gemini: Internal error")},
        {"an error without a message",
         {data({{"error", Json::object()}})},
         {},
         AIError::provider("Gemini: stopped with an error.")},
        {"null members are absent",
         {data({{"error", nullptr}, {"promptFeedback", nullptr}, {"candidates", nullptr}}), chunk("x")},
         {delta("x"), done},
         {}},
        {"not JSON", {chunk("a"), "data: nope\n\n"}, {delta("a")}, unexpected},
        {"a text of the wrong type",
         {data({{"candidates", Json::array({candidate(Json::array({{{"text", 1}}}))})}})},
         {},
         unexpected},
        {"candidates of the wrong type", {data({{"candidates", "x"}})}, {}, unexpected},
        {"no finish reason from the server: one done is added", {chunk("x")}, {delta("x"), done}, {}},
        {"cut mid-event",
         {"data: {\"candidates\":[{\"content\":{\"parts\":[{\"te", "xt\":\"cut\"}]}}]}\n\n"},
         {delta("cut"), done},
         {}},
        {"a 2 MiB line", {"data: {\"candidates\":\"" + std::string(2 << 20, 'x')}, {}, unexpected},
    };
    // The provider is made inside the lambda, so each call starts from a new one with no state
    // from an earlier stream.
    test::expectStreamCases(server, std::string(chatPath), "text/event-stream", cases,
                            [&] { return make()->stream(test::requestFor(AIAction::summarize)); });
}

TEST_F(Gemini, HttpFailures) {
    // The usual shape of an error answer. The code inside stays 400 whatever the row's HTTP
    // status, and the expected errors follow the HTTP status.
    const auto body = [](std::string_view message) {
        return Json{{"error", {{"code", 400}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}}.dump();
    };
    // A 400 that mentions an API key, in upper or lower case, becomes a fixed sentence; the same
    // kind of message under 403 is kept with the provider's name in front. A 429 ignores its body.
    // When the body is empty or is not JSON, the status phrase stands in. In the last row the
    // error object comes only after 70,000 spaces, and its message is not expected to be found.
    const test::FailureCase cases[] = {
        {400, body("API key not valid. Please pass a valid API key."), "application/json",
         AIError::http(400, "Gemini rejected the API key.")},
        {400, body("The api KEY is missing"), "application/json",
         AIError::http(400, "Gemini rejected the API key.")},
        {400, body("Invalid JSON payload received."), "application/json",
         AIError::http(400, "Invalid JSON payload received.")},
        {400, "", "text/plain", AIError::http(400, "Bad Request")},
        {403, body("API key expired"), "application/json",
         AIError::http(403, "Google Gemini: API key expired")},
        {429, body("Resource exhausted"), "application/json", AIError::rateLimited()},
        {500, "<html><body>oops</body></html>", "text/html", AIError::http(500, "Internal Server Error")},
        {503, std::string(70'000, ' ') + body("late"), "application/json",
         AIError::http(503, "Service Unavailable")},
    };
    test::expectHttpFailures(server, std::string(chatPath), cases,
                             [&] { return make()->stream(test::requestFor(AIAction::summarize)); });
}

TEST_F(Gemini, Request) {
    // An empty text with STOP is a complete answer, so the stream ends without an error and only
    // the request is of interest.
    server.script(std::string(chatPath), pieces({chunk("", "STOP")}));
    // The model is given with its prefix here, yet the path checked below holds "models/" just
    // once.
    const auto outcome = readToEnd(
        make("models/gemini-test", "AIza-123")->stream(test::requestFor(AIAction::explainCode, "x = 1")));
    ASSERT_FALSE(outcome.error.has_value()) << test::describe(outcome.error);
    const auto recorded = server.recorded();
    // Must be an assertion, since front() on an empty list is undefined.
    ASSERT_EQ(recorded.size(), 1u);
    const auto& r = recorded.front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, chatPath);
    EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(r.headers.find("Accept")->second, "text/event-stream");
    EXPECT_EQ(r.headers.find("x-goog-api-key")->second, "AIza-123");
    // The key travels in x-goog-api-key alone, not also as a bearer token.
    EXPECT_EQ(r.headers.count("Authorization"), 0u);
    const Json body = Json::parse(r.body);
    // Exactly systemInstruction and contents; any further member added to the request fails here.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_FALSE(body["systemInstruction"].contains("role"));
    ASSERT_EQ(body["systemInstruction"]["parts"].size(), 1u);
    EXPECT_FALSE(body["systemInstruction"]["parts"][0]["text"].get<std::string>().empty());
    ASSERT_EQ(body["contents"].size(), 1u);
    EXPECT_EQ(body["contents"][0]["role"], "user");
    ASSERT_EQ(body["contents"][0]["parts"].size(), 1u);
    // The input is wrapped in tags on lines of their own, which sets it apart from the
    // instruction.
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "<text>\nx = 1\n</text>");
    EXPECT_EQ(r.body.find("AIza-123"), std::string::npos);
}

TEST_F(Gemini, TheModelNamesTheUrlAndTheKeyStaysInItsHeader) {
    struct Case {
        std::string configured;
        std::string base;
        std::string url;
    };
    // A slash at the end of the base is not doubled. Only a prefix at the very start is removed,
    // so "tuned/models/x" stays whole. A query already in the base is kept and alt=sse joined to
    // it with an ampersand.
    const Case cases[] = {
        {"gemini-2.5-flash", "https://generativelanguage.googleapis.com/v1beta",
         "https://generativelanguage.googleapis.com/v1beta/models/"
         "gemini-2.5-flash:streamGenerateContent?alt=sse"},
        {"models/gemini-2.5-flash", "https://generativelanguage.googleapis.com/v1beta/",
         "https://generativelanguage.googleapis.com/v1beta/models/"
         "gemini-2.5-flash:streamGenerateContent?alt=sse"},
        {"models/models/x", "https://g.example/v1",
         "https://g.example/v1/models/models/x:streamGenerateContent?alt=sse"},
        {"tuned/models/x", "https://g.example/v1",
         "https://g.example/v1/models/tuned/models/x:streamGenerateContent?alt=sse"},
        {"m", "https://g.example/v1?region=eu",
         "https://g.example/v1/models/m:streamGenerateContent?region=eu&alt=sse"},
    };
    for (const Case& c : cases) {
        const auto provider = make(c.configured, "AIza-in-header", c.base);
        // Calling makeRequest directly builds the request without sending it, so public addresses
        // can stand in the table.
        auto request = provider->makeRequest(test::requestFor(AIAction::summarize), {});
        ASSERT_TRUE(request.has_value()) << c.configured;
        EXPECT_EQ(request->url.absoluteString(), c.url);
        EXPECT_EQ(request->url.absoluteString().find("AIza"), std::string::npos);
    }
    // The prefix is gone from the provider's own model name too, not just from the URL.
    EXPECT_EQ(make("models/x")->model(), "x");
}

// The same two conditions are checked twice, as the error of a stream and as the sentence of
// availability().
TEST_F(Gemini, NothingIsSentWithoutAKeyOrModel) {
    EXPECT_EQ(readToEnd(make("m", std::nullopt)->stream(test::requestFor(AIAction::summarize))).error,
              AIError::missingAPIKey(AIProviderID::gemini));
    EXPECT_EQ(readToEnd(make("")->stream(test::requestFor(AIAction::summarize))).error,
              AIError::notConfigured(AIProviderID::gemini));
    EXPECT_EQ(make("m", std::nullopt)->availability(),
              AIAvailability::unavailable(AIError::missingAPIKey(AIProviderID::gemini).errorDescription()));
    // A prefix with nothing behind it leaves an empty model, which counts as not configured.
    EXPECT_EQ(make("models/")->availability(),
              AIAvailability::unavailable(AIError::notConfigured(AIProviderID::gemini).errorDescription()));
    EXPECT_EQ(make()->availability(), AIAvailability::available());
    // The providers above all point at this server, so an empty record shows that each refusal
    // came before any network traffic.
    EXPECT_TRUE(server.recorded().empty());
}

TEST_F(Gemini, TheKeyStaysOffPlainHttpRedirectsAndTheLog) {
    // Created first so that it captures the log lines of all the requests below.
    test::CapturedLog log;
    // The second host merely begins with "127.", so a loopback test by prefix would wrongly let
    // the key out over plain HTTP. The fixture's own server is also plain HTTP but truly local,
    // and is accepted.
    for (std::string_view base : {"http://192.0.2.1/v1beta", "http://127.evil.com/v1beta"}) {
        EXPECT_EQ(
            readToEnd(
                make("m", "AIza-secret", std::string(base))->stream(test::requestFor(AIAction::summarize)))
                .error,
            AIError::unavailable("Google Gemini's address must start with https:// to send your key."))
            << base;
    }
    // The redirect itself must come back as the error; text from the chunk given here would mean
    // that the client had followed it.
    test::expectRedirectNotFollowed(
        server, std::string(chatPath), chunk("stolen", "STOP"),
        [&] { return make()->stream(test::requestFor(AIAction::summarize)); },
        AIError::http(307, "Redirected"));

    // A successful request as well, so that the log is searched after both refused and completed
    // runs.
    server.script(std::string(chatPath), pieces({chunk("fine", "STOP")}));
    EXPECT_FALSE(readToEnd(make()->stream(test::requestFor(AIAction::summarize))).error.has_value());
    for (const std::string& entry : log.lines()) {
        EXPECT_EQ(entry.find("AIza-secret"), std::string::npos) << entry;
    }
    // Without this an empty log would pass the loop above and prove nothing.
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(Gemini, AnEndlessAnswerStopsAtFourMebibytes) {
    // The text size is passed beside the chunk because the JSON around the text makes the event
    // longer than 64 KiB. At that size 64 chunks make up four mebibytes of text.
    test::expectAnswerCap(
        server, std::string(chatPath), "text/event-stream", chunk(std::string(64 * 1024, 'z')), 64 * 1024,
        [&] { return make()->stream(test::requestFor(AIAction::expand)); }, "Google Gemini");
}

} // namespace
} // namespace orvel
