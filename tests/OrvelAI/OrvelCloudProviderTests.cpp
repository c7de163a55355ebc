/*
 * Puts the cloud provider, which reports credits with its answers, through its two calls against a
 * local fake server: the streamed run of an action and the plain credit query. Tables of scripted
 * answers are matched with exact events, errors or credit values, using shared helpers to read
 * streams and run cases. The fixture supplies the token through a callback that counts its calls,
 * so tests can see how often it is asked for. Further tests cover the request bodies, the checks
 * made before sending and where the token may go.
 */
#include "ProviderTestSupport.h"

#include "OrvelAI/Providers/OrvelCloudProvider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Server = test::FakeAIServer;
using test::pieces;
using test::readToEnd;

// Builds one server-sent event, with an event line only if a name is given. A line break can't
// stand inside a data line, so the data is split: "a\nb" becomes "data: a" and "data: b", then the
// blank line that ends the event.
std::string sse(std::optional<std::string_view> name, std::string_view data) {
    std::string text = name ? "event: " + std::string(*name) + "\n" : "";
    std::string_view rest = data;
    for (;;) {
        const std::size_t end = rest.find('\n');
        // Without a further line break end is npos, and substr then takes the whole rest, so the
        // last line needs no handling of its own.
        text += "data: " + std::string(rest.substr(0, end)) + "\n";
        if (end == std::string_view::npos) {
            break;
        }
        // Skips the line break itself too. Two in a row leave an empty line in between, which is
        // sent as a data line with no content.
        rest.remove_prefix(end + 1);
    }
    return text + "\n";
}
// The text passes through the JSON writer, so quotes and line breaks in it are escaped and the
// event keeps a single data line.
std::string delta(std::string_view text) {
    return sse("delta", Json{{"delta", text}}.dump());
}

class OrvelCloud : public testing::Test {
protected:
    // An empty token means that nobody is signed in. The base is the server's root, since the
    // provider adds the full path for either call.
    std::shared_ptr<OrvelCloudProvider> make(std::optional<std::string> token = "tok-secret",
                                             std::optional<std::string> base = std::nullopt) {
        return std::make_shared<OrvelCloudProvider>(
            *Url::parse(base.value_or(server.baseURL(""))),
            [this, token]() -> std::optional<std::string> {
                // The token is captured by copy but the counter through the fixture, so a provider
                // must not outlive its test.
                ++tokenCalls;
                return token;
            },
            session);
    }

    Server server;
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
    // Atomic, so that the count holds whichever thread asks for the token.
    std::atomic<int> tokenCalls = 0;
};

// An event's data is read line by line as JSON objects, and the members found decide what a line
// means: an unnamed event carrying just a balance ends the stream like one named done.
TEST_F(OrvelCloud, StreamCases) {
    const auto text = [](std::string piece) { return AIStreamEvent::delta(std::move(piece)); };
    // Either figure may be absent, as the service need not send both; an absent one stays empty
    // instead of becoming zero.
    const auto done = [](std::optional<std::int64_t> charged, std::optional<std::int64_t> balance) {
        return AIStreamEvent::done(AIUsage{charged, balance});
    };
    // Shared by the cases where the stream can't be understood: text that is no JSON object, JSON
    // that breaks off, and a line that grows too long.
    const AIError unexpected = AIError::provider("Unexpected response from Tavra Cloud.");
    // Numbers are read leniently: 2.9 becomes 2 and true becomes 1, but the string "98" counts as
    // absent. An error discards its own event's earlier lines, so "lost" is not delivered, while
    // "kept" from a previous event is. A message is taken from inside the error object; one at the
    // top level is passed over for the code's standard sentence. [DONE] has no special meaning
    // here: it fails as no object, except after a done event, when it is no longer read.
    const test::StreamCase cases[] = {
        {"deltas then done with usage",
         {delta("Hel"), delta(""), delta("lo"), sse("done", R"({"creditsCharged":2,"balance":98})")},
         {text("Hel"), text("lo"), done(2, 98)},
         {}},
        {"done ends it, later events unread",
         {sse("done", "{}"), delta("never"), sse(std::nullopt, "[DONE]")},
         {done({}, {})},
         {}},
        {"a balance as a string is no balance",
         {sse("done", R"({"creditsCharged":1,"balance":"98"})")},
         {done(1, {})},
         {}},
        {"fractions cut toward zero, booleans count",
         {sse("done", R"({"creditsCharged":2.9,"balance":true})")},
         {done(2, 1)},
         {}},
        {"a done event with empty data", {"event: done\ndata:\n\n"}, {done({}, {})}, {}},
        {"an unnamed event carrying only a balance",
         {sse(std::nullopt, R"({"balance":5})")},
         {done({}, 5)},
         {}},
        {"several lines in one event",
         {sse("delta", "{\"delta\":\"a\"}\n\n{\"delta\":\"b\"}\n{\"creditsCharged\":1}")},
         {text("a"), text("b"), done(1, {})},
         {}},
        {"a line with nothing known adds nothing",
         {sse("delta", R"({"other":1})"), delta("x")},
         {text("x"), done({}, {})},
         {}},
        {"daily cap",
         {delta("kept"), sse("error", R"({"error":{"code":"daily_cap","message":"cap"}})")},
         {text("kept")},
         AIError::dailyCap()},
        {"provider error with a message",
         {sse("error", R"({"error":{"code":"provider_error","message":"Upstream down"}})")},
         {},
         AIError::provider("Upstream down")},
        {"an unknown code without a message",
         {sse("error", R"({"error":{"code":"weird"}})")},
         {},
         AIError::provider("Tavra Cloud stopped with an error.")},
        {"an unknown code with a message",
         {sse("error", R"({"error":{"type":"weird","message":"Said so"}})")},
         {},
         AIError::provider("Said so")},
        {"a top-level code", {sse("error", R"({"code":"rate_limited"})")}, {}, AIError::rateLimited()},
        {"a top-level message is not used",
         {sse("error", R"({"code":"provider_error","message":"ignored"})")},
         {},
         AIError::provider("The AI service failed. You weren't charged.")},
        {"an error member in an unnamed event",
         {sse(std::nullopt, R"({"error":"boom"})")},
         {},
         AIError::provider("Tavra Cloud stopped with an error.")},
        {"an error drops the event's earlier lines",
         {sse("delta", "{\"delta\":\"lost\"}\n{\"error\":{\"code\":\"invalid_token\"}}")},
         {},
         AIError::invalidToken()},
        {"credits run out mid-stream",
         {sse("error", R"({"error":{"code":"insufficient_credits"},"balance":3})")},
         {},
         AIError::insufficientCredits(3)},
        {"unknown action in a stream is a 400",
         {sse("error", R"({"error":{"code":"unknown_action"}})")},
         {},
         AIError::http(400, "Tavra Cloud doesn't support this action yet.")},
        {"[DONE] is no object", {delta("a"), sse(std::nullopt, "[DONE]")}, {text("a")}, unexpected},
        {"malformed JSON", {sse("delta", "{\"delta\":")}, {}, unexpected},
        {"no done from the service: one is added", {delta("x")}, {text("x"), done({}, {})}, {}},
        {"cut mid-event",
         {"event: delta\ndata: {\"del", "ta\":\"cut\"}\n\n"},
         {text("cut"), done({}, {})},
         {}},
        {"a 2 MiB line", {"data: {\"delta\":\"" + std::string(2 << 20, 'x')}, {}, unexpected},
    };
    // The stream is handed over as a callable, because a new one has to be started for each case.
    test::expectStreamCases(server, "/v1/ai/run", "text/event-stream", cases,
                            [&] { return make()->stream(test::requestFor(AIAction::summarize)); });
}

// Failures that arrive as an HTTP status share their codes with those inside a stream, but here
// the status fills in when no code is given.
TEST_F(OrvelCloud, HttpFailures) {
    struct Case {
        int status;
        std::string body;
        AIError error;
    };
    // A known code outranks the status: 403 with invalid_token is an invalid token, and 503 with
    // daily_cap is the daily cap. For the balance, the error object's 7 wins over the outer 3. The
    // outer 3 is used only beside the insufficient_credits code; without that code the balance
    // stays unknown, whereas the inner 4 is still taken. A plain 500 keeps an empty message, even
    // when the body is HTML.
    const Case cases[] = {
        {401, "", AIError::invalidToken()},
        {402, R"({"error":{"code":"insufficient_credits"},"balance":3})", AIError::insufficientCredits(3)},
        {402, R"({"error":{"code":"insufficient_credits","balance":7},"balance":3})",
         AIError::insufficientCredits(7)},
        {402, R"({"error":{"message":"no credits"},"balance":3})",
         AIError::insufficientCredits(std::nullopt)},
        {402, R"({"error":{"balance":4}})", AIError::insufficientCredits(4)},
        {413, "", AIError::inputTooLarge(32'000)},
        {429, "", AIError::rateLimited()},
        {429, R"({"error":{"code":"unknown_action"}})",
         AIError::http(429, "Tavra Cloud doesn't support this action yet.")},
        {400, R"({"error":{"code":"unknown_action","message":"No such thing"}})",
         AIError::http(400, "No such thing")},
        {403, R"({"error":{"code":"invalid_token"}})", AIError::invalidToken()},
        {500, "", AIError::http(500, "")},
        {500, R"({"error":{"message":"Broken"}})", AIError::http(500, "Broken")},
        {500, "<html><body>oops</body></html>", AIError::http(500, "")},
        {502, "", AIError::provider("The AI service failed. You weren't charged.")},
        {502, R"({"error":{"message":"Upstream"}})", AIError::provider("Upstream")},
        {503, R"({"code":"daily_cap"})", AIError::dailyCap()},
        // Past the first 64 KiB nothing is read, so the code there is never seen.
        {503, std::string(70'000, ' ') + R"({"code":"daily_cap"})", AIError::http(503, "")},
    };
    for (const Case& c : cases) {
        // Each body is labelled as JSON, the HTML one included, so the result depends on what the
        // body holds and not on its content type.
        server.script("/v1/ai/run", pieces({c.body}, "application/json", c.status));
        const auto outcome = readToEnd(make()->stream(test::requestFor(AIAction::summarize)));
        EXPECT_TRUE(outcome.events.empty());
        // The body is cut to 80 characters in the message, since one case is more than 70,000
        // long.
        EXPECT_EQ(outcome.error, c.error)
            << c.status << " " << c.body.substr(0, 80) << ": " << test::describe(outcome.error);
    }
    // With an empty message the description falls back to a sentence built from the status, so the
    // user still reads something.
    EXPECT_EQ(AIError::http(500, "").errorDescription("en_US"), "The request failed (HTTP 500).");
}

TEST_F(OrvelCloud, RequestBodies) {
    // The smallest answer that ends a stream; it serves all the cases, as only the requests matter
    // here.
    server.script("/v1/ai/run", pieces({sse("done", "{}")}));
    // No tone is set, so the expected body shows the default, "professional". The spaces and the
    // line break around the text must arrive untouched.
    AIRequest tone = test::requestFor(AIAction::changeTone, "  Keep me exactly \n");
    AIRequest translate = test::requestFor(AIAction::translate, "Hallo");
    translate.targetLanguage = "de";
    AIRequest friendly = test::requestFor(AIAction::changeTone, "x");
    friendly.tone = AITone::friendly;
    AIRequest smart = test::requestFor(AIAction::summarize, "Clip");
    smart.model = AIModelTier::smart;
    struct Case {
        AIRequest request;
        Json body;
    };
    // The options member is present only when the action has one: summarize and extract_json leave
    // it out entirely instead of sending it empty.
    const Case cases[] = {
        {tone,
         {{"action", "change_tone"},
          {"input", "  Keep me exactly \n"},
          {"options", {{"tone", "professional"}}},
          {"model", "fast"}}},
        {friendly,
         {{"action", "change_tone"},
          {"input", "x"},
          {"options", {{"tone", rawValue(AITone::friendly)}}},
          {"model", "fast"}}},
        {translate,
         {{"action", "translate"},
          {"input", "Hallo"},
          {"options", {{"targetLanguage", "de"}}},
          {"model", "fast"}}},
        {smart, {{"action", "summarize"}, {"input", "Clip"}, {"model", "smart"}}},
        {test::requestFor(AIAction::extractJSON, "a: 1"),
         {{"action", "extract_json"}, {"input", "a: 1"}, {"model", "fast"}}},
    };
    for (const Case& c : cases) {
        // The server keeps the requests of earlier cases, so the growth by one is checked, not the
        // total.
        const std::size_t before = server.recorded().size();
        const auto outcome = readToEnd(make("tok-abc")->stream(c.request));
        ASSERT_FALSE(outcome.error.has_value()) << test::describe(outcome.error);
        const auto recorded = server.recorded();
        ASSERT_EQ(recorded.size(), before + 1);
        const auto& r = recorded.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/v1/ai/run");
        EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
        EXPECT_EQ(r.headers.find("Accept")->second, "text/event-stream");
        EXPECT_EQ(r.headers.find("Authorization")->second, "Bearer tok-abc");
        // Comparing parsed values ignores the order of members and the spacing, but a missing or
        // additional member still fails.
        EXPECT_EQ(Json::parse(r.body), c.body);
        EXPECT_EQ(r.body.find("tok-abc"), std::string::npos);
    }
    // The token is asked for again for every request.
    EXPECT_EQ(tokenCalls.load(), 5);
}

// No script is set, as each call must be settled locally: availability, the stream and the credit
// query judge the missing token alike, and the oversized input is stopped despite a token.
TEST_F(OrvelCloud, WithoutATokenNothingIsSent) {
    EXPECT_EQ(
        make(std::nullopt)->availability(),
        AIAvailability::unavailable(AIError::notConfigured(AIProviderID::orvelCloud).errorDescription()));
    EXPECT_EQ(make("")->availability(), AIAvailability::available()); // any string is a token
    EXPECT_EQ(readToEnd(make(std::nullopt)->stream(test::requestFor(AIAction::summarize))).error,
              AIError::notConfigured(AIProviderID::orvelCloud));
    EXPECT_EQ(make(std::nullopt)->credits().error(), AIError::notConfigured(AIProviderID::orvelCloud));
    // The input limit counts UTF-16 code units: 16,000 emoji are 32,000 units.
    std::string emoji;
    // One emoji takes two UTF-16 units, so 16,001 of them make 32,002, just above the limit.
    // Counted as characters they would be about half of it and pass, so the unit of counting is
    // tested too.
    for (int i = 0; i < 16'001; ++i) {
        emoji += "\U0001F600";
    }
    EXPECT_EQ(readToEnd(make()->stream(test::requestFor(AIAction::summarize, emoji))).error,
              AIError::inputTooLarge(32'000));
    EXPECT_TRUE(server.recorded().empty());
}

// The query gives all three figures or an error, with no partly filled result.
TEST_F(OrvelCloud, Credits) {
    struct Case {
        std::string name;
        Server::Script answer;
        // Holds the value or the error, so one comparison below covers success and failure alike.
        std::expected<OrvelCloudProvider::Credits, AIError> result;
    };
    const AIError unexpected = AIError::provider("Unexpected response from Tavra Cloud.");
    // An unknown member such as plan is ignored, but a missing or mistyped figure spoils the whole
    // answer. The string "40" is refused, unlike the lenient reading of usage in a stream. Status
    // 203 is an error although its body is complete: 200 is the one success accepted. Error
    // statuses are mapped as for streams, so a 402 with a code carries its balance, here 0, which
    // is a known value and not an unknown one.
    const Case cases[] = {
        {"all three",
         pieces({R"({"balance":40,"dailyUsed":3,"dailyCap":50,"plan":"x"})"}, "application/json"),
         OrvelCloudProvider::Credits{40, 3, 50}},
        {"no dailyCap", pieces({R"({"balance":40,"dailyUsed":3})"}, "application/json"),
         std::unexpected(unexpected)},
        {"a string balance", pieces({R"({"balance":"40","dailyUsed":3,"dailyCap":50})"}, "application/json"),
         std::unexpected(unexpected)},
        {"not JSON", pieces({"<html>"}, "text/html"), std::unexpected(unexpected)},
        {"401", pieces({""}, "application/json", 401), std::unexpected(AIError::invalidToken())},
        {"another 2xx", pieces({R"({"balance":1,"dailyUsed":0,"dailyCap":5})"}, "application/json", 203),
         std::unexpected(AIError::http(203, ""))},
        {"402 with a code",
         pieces({R"({"error":{"code":"insufficient_credits","balance":0}})"}, "application/json", 402),
         std::unexpected(AIError::insufficientCredits(0))},
        {"a body past 8 MiB",
         pieces({"{\"balance\":1,\"pad\":\"" + std::string(9 << 20, 'p') + "\"}"}, "application/json"),
         std::unexpected(unexpected)},
    };
    for (const Case& c : cases) {
        server.script("/v1/credits", c.answer);
        EXPECT_EQ(make("tok-credits")->credits(), c.result) << c.name;
        // Copied out, so that it does not depend on the list returned by the call.
        const auto r = server.recorded().back();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, "/v1/credits");
        EXPECT_EQ(r.headers.find("Authorization")->second, "Bearer tok-credits");
    }
    // A refused connection is reported as unavailable, apart from the errors for answers that
    // could not be understood.
    EXPECT_EQ(make("t", "http://127.0.0.1:9")->credits().error(),
              AIError::unavailable("Couldn't reach Tavra Cloud."));
}

TEST_F(OrvelCloud, TheTokenStaysOffPlainHttpRedirectsAndTheLog) {
    // Created before the first request, so the refusals and the redirects below are all logged
    // while it is in place.
    test::CapturedLog log;
    // One base is a plain remote address, the other a name that only starts like a loopback one.
    // Both calls send the token, so both have to refuse.
    for (std::string_view base : {"http://192.0.2.1", "http://127.evil.com"}) {
        const AIError refused =
            AIError::unavailable("Tavra Cloud's address must start with https:// to send your key.");
        EXPECT_EQ(
            readToEnd(make("tok-secret", std::string(base))->stream(test::requestFor(AIAction::summarize)))
                .error,
            refused)
            << base;
        EXPECT_EQ(make("tok-secret", std::string(base))->credits().error(), refused) << base;
    }
    // The target's answer would be a valid stream; following the redirect would therefore be
    // visible as a "stolen" delta instead of the 307.
    test::expectRedirectNotFollowed(
        server, "/v1/ai/run", delta("stolen") + sse("done", "{}"),
        [&] { return make()->stream(test::requestFor(AIAction::summarize)); }, AIError::http(307, ""));
    // The credit query does not follow one either.
    Server elsewhere;
    // A complete and valid credit answer, so a followed redirect would turn the expected error
    // into a success.
    elsewhere.script("/v1/credits",
                     pieces({R"({"balance":1,"dailyUsed":0,"dailyCap":5})"}, "application/json"));
    Server::Script redirect = pieces({""}, "text/plain", 307);
    redirect.headers["Location"] = elsewhere.baseURL("/v1/credits");
    server.script("/v1/credits", redirect);
    EXPECT_EQ(make()->credits().error(), AIError::http(307, ""));
    EXPECT_TRUE(elsewhere.recorded().empty());
    // Checked last, so that it covers the lines from the refused addresses as well as those from
    // both redirects.
    for (const std::string& entry : log.lines()) {
        EXPECT_EQ(entry.find("tok-secret"), std::string::npos) << entry;
    }
}

} // namespace
} // namespace orvel
