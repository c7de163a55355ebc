/*
 * Drives the OpenAI-style streaming provider against a local fake server and compares the events
 * and the error that come out with exact expectations. A typical test scripts an answer for a
 * path, builds a provider through the fixture, drains its stream with collect() and then looks at
 * the outcome and at the requests the server recorded. Recorded requests pile up during a test, so
 * tests that send several requests compare counts taken before and after. The last tests put a
 * small local provider on the same streaming base class, which lets them choose the time-out and
 * check silence, failed connections and an abandoned stream.
 */
#include "FakeAIServer.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Providers/AIBuildSettings.h"
#include "OrvelAI/Providers/OpenAICompatibleProvider.h"
#include "OrvelAI/Streaming/SSEStreamDecoder.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelAI/Keys/KeychainAIKeyStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Server = test::FakeAIServer;
using P = AIProviderID;

// An empty error means the stream came to a normal end. Events and error can both be filled: a
// stream that fails halfway keeps the deltas it had already delivered.
struct Outcome {
    std::vector<AIStreamEvent> events;
    std::optional<AIError> error;
};

// Reads a stream to its end; a watchdog ends the wait should the stream never end.
Outcome collect(AIEventStream stream) {
    Outcome outcome;
    // Declared before the timer, which refers to it: locals are destroyed in reverse order, so the
    // thread is joined while the stop source still exists.
    std::stop_source watchdog;
    std::jthread timer([&watchdog](std::stop_token finished) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate is constantly false, so the wait returns false both after 20 s and on a
        // stop request. The check of the token inside tells the two apart; without it a normal
        // finish would also trigger the watchdog.
        if (!cv.wait_for(lock, finished, 20s, [] { return false; })) {
            if (!finished.stop_requested()) {
                watchdog.request_stop();
            }
        }
    });
    for (;;) {
        auto next = stream.next(watchdog.get_token());
        // A result has two layers: the outer one carries a failure, the inner optional is empty at
        // the end of the stream. The failure has to be tested first, because the inner value
        // exists only on success.
        if (!next) {
            outcome.error = next.error();
            break;
        }
        if (!*next) {
            break;
        }
        outcome.events.push_back(std::move(**next));
    }
    // Leaving the function destroys the jthread, which requests a stop and joins. The stop wakes
    // the timed wait, so a finished stream does not sit out the 20 seconds.
    return outcome;
}

// Builds one complete server-sent event in the chunk format. dump() without indentation stays on
// one line and escapes line breaks in the content, so a single data line is enough; the blank line
// after it closes the event.
std::string chunk(std::string_view content) {
    return "data: " + Json{{"choices", Json::array({{{"delta", {{"content", content}}}}})}}.dump() + "\n\n";
}

// The default text is deliberately not blank, since a request of nothing but white space is
// refused before it is sent.
AIRequest summarize(std::string input = "Some text to work on.") {
    return AIRequest{AIAction::summarize, std::move(input), std::nullopt, std::nullopt, AIModelTier::fast};
}

// The test framework creates a new fixture for every test, so scripts, recorded requests and the
// session do not carry over from one test to the next.
class OpenAICompatible : public testing::Test {
protected:
    // An empty key leaves the key store empty, which is how the missing-key cases arise; an empty
    // base means the fake server. The base must be a parseable URL, because the parse result is
    // dereferenced unchecked.
    std::shared_ptr<OpenAICompatibleProvider> make(P id, std::string model = "m-1",
                                                   std::optional<std::string> key = "sk-test-123",
                                                   std::optional<std::string> base = std::nullopt) {
        auto store = std::make_shared<InMemoryAIKeyStore>();
        if (key) {
            (void)store->setAPIKey(*key, id);
        }
        return std::make_shared<OpenAICompatibleProvider>(id, *Url::parse(base.value_or(server.baseURL())),
                                                          std::move(model), store, session);
    }
    // Pieces go out without delay, and status and content type keep the script's defaults until a
    // test changes them. Where the strings are split is up to the case, so an event can be spread
    // over two pieces.
    Server::Script sse(std::vector<std::string> pieces) {
        Server::Script script;
        for (auto& piece : pieces) {
            script.pieces.push_back({std::move(piece), 0ms});
        }
        return script;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its session before the
    // server goes down.
    Server server;
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
};

// Whole event lists are compared, so an extra delta, a missing done or a delta split differently
// fails the case just as a wrong text does.
TEST_F(OpenAICompatible, StreamCases) {
    const auto delta = [](std::string text) { return AIStreamEvent::delta(std::move(text)); };
    const AIStreamEvent done = AIStreamEvent::done();
    // One event with two choices: their contents are joined in order into a single delta, "Hel"
    // and "lo" giving "Hello", rather than delivered as two.
    const std::string twoChoices =
        "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}},{\"delta\":{\"content\":\"lo\"}}]}\n\n";
    // In this table done and an error exclude each other: a case that expects an error lists no
    // done, while the deltas from before the failure remain.
    struct Case {
        std::string name;
        std::vector<std::string> pieces;
        // Matters for the error cases, whose sentences name the provider.
        P id;
        std::vector<AIStreamEvent> events;
        std::optional<AIError> error;
    };
    // End of input counts as end of event. In "cut mid-event" the two pieces join into one data
    // line that no blank line follows, and "b" is still delivered, then a done is added. An error
    // member outranks choices in the same event: with an empty error object the "x" beside it is
    // dropped, while a null error is ignored and "ok" comes through. The last case sends 2,097,152
    // characters without a line end, which must give an error instead of waiting for the line to
    // finish.
    const Case cases[] = {
        {"two choices join", {twoChoices, "data: [DONE]\n\n"}, P::openAI, {delta("Hello"), done}, {}},
        {"done with spaces, later events unread",
         {chunk("a"), "data:   [DONE]  \n\n", chunk("never")}, P::openAI, {delta("a"), done}, {}},
        {"null, empty and missing content give nothing",
         {"data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\n", "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n\n",
          "data: {\"id\":\"x\"}\n\n", "data: {\"choices\":[{\"finish_reason\":\"stop\"}]}\n\n", "data: [DONE]\n\n"},
         P::openAI, {done}, {}},
        {"no done from the server: one is added", {chunk("x"), chunk("y")}, P::lmStudio, {delta("x"), delta("y"), done}, {}},
        {"empty body", {}, P::openAI, {done}, {}},
        {"cut mid-line", {chunk("a"), "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}"}, P::openAI,
         {delta("a"), delta("b"), done}, {}},
        {"cut mid-event", {"data: {\"choices\":[{\"delta\":", "{\"content\":\"b\"}}]}\n"}, P::openAI, {delta("b"), done}, {}},
        {"CR line ends", {"data: {\"choices\":[{\"delta\":{\"content\":\"r\"}}]}\r\r", "data: [DONE]\r\n\r\n"}, P::openAI,
         {delta("r"), done}, {}},
        {"error with a message", {chunk("partial"), "data: {\"error\":{\"message\":\"Overloaded\"}}\n\n"}, P::openRouter,
         {delta("partial")}, AIError::provider("OpenRouter: Overloaded")},
        {"empty error object", {"data: {\"error\":{},\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n"}, P::openRouter, {},
         AIError::provider("OpenRouter stopped with an error.")},
        {"null error is none", {"data: {\"error\":null,\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n"}, P::openRouter,
         {delta("ok"), done}, {}},
        {"malformed JSON", {chunk("a"), "data: {not json\n\n"}, P::openAI, {delta("a")},
         AIError::provider("Unexpected response from OpenAI.")},
        {"a 2 MiB line", {"data: \"" + std::string(2 << 20, 'x')}, P::openAI, {},
         AIError::provider("Unexpected response from OpenAI.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop relies on a new script for a path taking the place of the former one, so one
        // server serves the whole table.
        server.script("/v1/chat/completions", sse(c.pieces));
        // The default key and model let the request through the checks that come before sending; a
        // failure then comes from the answer.
        const Outcome outcome = collect(make(c.id)->stream(summarize()));
        EXPECT_EQ(outcome.events, c.events);
        EXPECT_EQ(outcome.error, c.error);
    }
}

// A status outside success turns the body into one error instead of a stream, which is why no
// events may appear, not even a done.
TEST_F(OpenAICompatible, HttpFailures) {
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        AIError error;
    };
    // A message in the body wins over the fallback sentence, as the two 401 rows show. For 429 the
    // code decides: insufficient_quota keeps the status and the server's message, whereas
    // rate_limit becomes the general rate-limit error and its message "Slow" is dropped. An HTML
    // body yields no message, so the status's standard phrase is used. In the last row 70,000
    // spaces alone fill the 65,536 bytes that are read, leaving the JSON beyond reach.
    const Case cases[] = {
        {401, R"({"error":{"message":"Incorrect API key provided"}})", "application/json",
         AIError::http(401, "OpenAI: Incorrect API key provided")},
        {401, "", "application/json", AIError::http(401, "OpenAI rejected the API key.")},
        {429, R"({"error":{"message":"Quota gone","code":"insufficient_quota"}})", "application/json",
         AIError::http(429, "Quota gone")},
        {429, R"({"error":{"message":"Slow","code":"rate_limit"}})", "application/json", AIError::rateLimited()},
        {413, "too big", "text/plain", AIError::inputTooLarge(100'000)},
        {500, "<html><body>Internal</body></html>", "text/html", AIError::http(500, "Internal Server Error")},
        // A JSON message past the first 64 KiB is never read: the body is cut, so it is no JSON.
        {502, std::string(70'000, ' ') + R"({"error":{"message":"late"}})", "application/json",
         AIError::http(502, "Bad Gateway")},
    };
    for (const Case& c : cases) {
        // sse() serves here just to wrap the body in one piece; status and content type are then
        // set over its defaults.
        Server::Script script = sse({c.body});
        script.status = c.status;
        script.contentType = c.contentType;
        server.script("/v1/chat/completions", script);
        const Outcome outcome = collect(make(P::openAI)->stream(summarize()));
        EXPECT_TRUE(outcome.events.empty());
        EXPECT_EQ(outcome.error, c.error) << c.status;
    }
}

TEST_F(OpenAICompatible, RequestsPerProvider) {
    server.script("/v1/chat/completions", sse({"data: [DONE]\n\n"}));
    struct Case {
        P id;
        std::optional<std::string> key;
        // The referer flag stands for two headers, HTTP-Referer and X-Title, which are expected
        // together or not at all.
        bool authorization, referer, temperature;
    };
    const Case cases[] = {
        {P::openAI, "sk-open", true, false, false},
        {P::openRouter, "sk-or", true, true, false},
        {P::lmStudio, std::nullopt, false, false, true},
        {P::lmStudio, "lm-key", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.id));
        // Requests of earlier cases are still in the list, so the check below asks for exactly one
        // more than before.
        const std::size_t before = server.recorded().size();
        const Outcome outcome = collect(make(c.id, "model-x", c.key)->stream(summarize("Clip text")));
        // The streamed message is evaluated only when the assertion fails, which is when there is
        // an error to dereference.
        ASSERT_FALSE(outcome.error.has_value()) << outcome.error->errorDescription("en_US");
        // Kept in a local because r below is a reference into it.
        const auto recorded = server.recorded();
        ASSERT_EQ(recorded.size(), before + 1);
        const auto& r = recorded.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/v1/chat/completions");
        EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
        EXPECT_EQ(r.headers.find("Accept")->second, "text/event-stream");
        const auto authorization = r.headers.find("Authorization");
        EXPECT_EQ(authorization != r.headers.end(), c.authorization);
        // Without an expected header the iterator is at the end and must not be dereferenced.
        if (c.authorization) {
            EXPECT_EQ(authorization->second, "Bearer " + *c.key);
        }
        EXPECT_EQ(r.headers.count("HTTP-Referer"), c.referer ? 1u : 0u);
        EXPECT_EQ(r.headers.count("X-Title"), c.referer ? 1u : 0u);
        if (c.referer) {
            EXPECT_EQ(r.headers.find("HTTP-Referer")->second, TAVRA_OPENROUTER_REFERER);
            EXPECT_EQ(r.headers.find("X-Title")->second, "Tavra");
        }
        const Json body = Json::parse(r.body);
        EXPECT_EQ(body["model"], "model-x");
        EXPECT_EQ(body["stream"], true);
        // Which providers get a temperature is part of the contract: in the table the two LM
        // Studio rows do and the two hosted ones do not.
        EXPECT_EQ(body.contains("temperature"), c.temperature);
        if (c.temperature) {
            EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.3);
        }
        // Pins the body's exact shape: model, stream and messages make three members, temperature
        // the fourth. A new member fails here until the count is adjusted.
        EXPECT_EQ(body.size(), c.temperature ? 4u : 3u);
        ASSERT_EQ(body["messages"].size(), 2u);
        EXPECT_EQ(body["messages"][0]["role"], "system");
        EXPECT_EQ(body["messages"][1]["role"], "user");
        // The clip is set between tag lines of its own, so "Clip text" arrives as the middle one
        // of three lines.
        EXPECT_EQ(body["messages"][1]["content"], "<text>\nClip text\n</text>");
        // The key travels in the header only.
        if (c.key) {
            EXPECT_EQ(r.body.find(*c.key), std::string::npos);
        }
    }
}

// These refusals happen before a connection is made, so no path is scripted and the recorded list
// must still be empty after all of them.
TEST_F(OpenAICompatible, NothingIsSentWithoutAKeyOrModel) {
    struct Case {
        P id;
        std::string model;
        std::optional<std::string> key;
        AIError error;
    };
    const Case cases[] = {
        {P::openRouter, "m", std::nullopt, AIError::missingAPIKey(P::openRouter)},
        {P::openAI, "", "sk", AIError::notConfigured(P::openAI)},
        {P::openAI, "", std::nullopt, AIError::missingAPIKey(P::openAI)}, // the key is checked first
    };
    for (const Case& c : cases) {
        const Outcome outcome = collect(make(c.id, c.model, c.key)->stream(summarize()));
        EXPECT_EQ(outcome.error, c.error);
    }
    // Key and model are in order here, which leaves the white-space text as the one reason to
    // refuse.
    const Outcome blank = collect(make(P::openAI)->stream(summarize("  \n ")));
    EXPECT_EQ(blank.error, AIError::unavailable("There's no text to work on."));
    EXPECT_TRUE(server.recorded().empty());
}

// A keyring that can't be read must be told apart from one without a key: the user has to unlock
// it, not enter the key again.
TEST_F(OpenAICompatible, ALockedKeyringIsReportedAsSuch) {
    auto keychain = std::make_shared<MemoryKeychain>();
    auto store = std::make_shared<KeychainAIKeyStore>("com.velmorecraft.tavra.ai", keychain);
    // Storing has to come before the keyring is made unavailable. With the key known to be there,
    // the sentence below can't stem from a missing key.
    ASSERT_TRUE(store->setAPIKey("sk-locked", P::openAI).has_value());
    keychain->setAvailable(false);
    auto provider = std::make_shared<OpenAICompatibleProvider>(P::openAI, *Url::parse(server.baseURL()), "m", store, session);
    const std::string sentence = "Your keyring is locked or not running, so Tavra can't read the OpenAI API key.";
    EXPECT_EQ(collect(provider->stream(summarize())).error, AIError::unavailable(sentence));
    // Availability and the stream report the same sentence, so the user reads one explanation in
    // both places.
    EXPECT_EQ(provider->availability(), AIAvailability::unavailable(sentence));
    EXPECT_TRUE(server.recorded().empty());
}

TEST_F(OpenAICompatible, KeysNeverLeaveOverPlainHttpOrFollowARedirect) {
    // The second base is a host name that merely begins like a loopback address. A check for the
    // prefix "127." would let it through, so the host has to be judged as a whole.
    for (std::string_view base : {"http://192.0.2.1/v1", "http://127.evil.com/v1"}) {
        const Outcome outcome = collect(make(P::openAI, "m", "sk-secret", std::string(base))->stream(summarize()));
        EXPECT_EQ(outcome.error, AIError::unavailable("OpenAI's address must start with https:// to send your key."))
            << base;
    }
    // The redirect's target is a working server with a complete answer. Were the redirect
    // followed, "stolen" would show up as a delta and the request would be recorded there.
    Server elsewhere;
    elsewhere.script("/v1/chat/completions", sse({chunk("stolen"), "data: [DONE]\n\n"}));
    Server::Script redirect = sse({""});
    // 307 asks a client to repeat the same method and body at the new place, so following it would
    // mean sending the POST again.
    redirect.status = 307;
    // The default base URL already ends in the version segment, so this gives the path scripted on
    // the second server.
    redirect.headers["Location"] = elsewhere.baseURL() + "/chat/completions";
    server.script("/v1/chat/completions", redirect);
    const Outcome outcome = collect(make(P::openAI)->stream(summarize()));
    EXPECT_EQ(outcome.error, AIError::http(307, "Redirected"));
    EXPECT_TRUE(elsewhere.recorded().empty());
}

TEST_F(OpenAICompatible, AnEndlessAnswerStopsAtFourMebibytes) {
    // 64 KiB of text per event, repeated without end, so the stream can finish only through the
    // provider's own limit.
    Server::Script endless = sse({chunk(std::string(64 * 1024, 'z'))});
    endless.endless = true;
    server.script("/v1/chat/completions", endless);
    const Outcome outcome = collect(make(P::openAI)->stream(summarize()));
    EXPECT_EQ(outcome.error, AIError::provider("OpenAI sent a longer answer than Tavra accepts."));
    std::size_t received = 0;
    for (const auto& event : outcome.events) {
        received += event.text.size();
    }
    // Deltas that were within the limit stay delivered, and the text that would pass it is not
    // handed out.
    EXPECT_LE(received, StreamFrame::maximumAnswerBytes);
    // With whole pieces of 65,536 bytes the two bounds leave just one value, the limit itself: for
    // 4 MiB that is 64 pieces. Counting the JSON around the text as well would stop one piece
    // earlier and fail here.
    EXPECT_GT(received, StreamFrame::maximumAnswerBytes - 64 * 1024);
}

TEST_F(OpenAICompatible, StoppingTheConsumerEndsTheConnectionAndLogsNoFailure) {
    std::vector<std::string> lines;
    // Log lines may come from the stream's producer thread as well as from this one.
    std::mutex linesMutex;
    // The former sink is kept so that it can be put back once the logging part is over.
    const LogSink previous = setLogSink([&](LogLevel level, std::string_view, std::string_view message) {
        std::lock_guard lock(linesMutex);
        lines.push_back(std::string(rawValue(level)) + " " + std::string(message));
    });
    Server::Script slow = sse({chunk("first")});
    slow.pieces.push_back({chunk("again"), 100ms});
    // Keeps the answer going after "first", so it is the consumer that ends this stream, not the
    // server.
    slow.endless = true;
    server.script("/v1/chat/completions", slow);
    {
        // The provider pointer is a temporary that is gone after this statement, so the stream has
        // to work without the caller holding on to its provider.
        AIEventStream stream = make(P::openAI, "m", "sk-never-logged")->stream(summarize());
        const auto first = stream.next();
        ASSERT_TRUE(first.has_value() && first->has_value());
        EXPECT_EQ(**first, AIStreamEvent::delta("first"));
    } // the consumer goes away
    // Comes after the inner scope, because it is the stream's destruction there that has to close
    // the connection.
    EXPECT_TRUE(server.waitForClientToLeave());
    // A failing stream logs its failure, never the key.
    server.script("/v1/chat/completions", [] {
        Server::Script failing;
        failing.status = 401;
        return failing;
    }());
    (void)collect(make(P::openAI, "m", "sk-never-logged")->stream(summarize()));
    // From here on new log lines go to the former sink and no longer to the lambda, which refers
    // to locals of this test.
    setLogSink(previous);
    std::lock_guard lock(linesMutex);
    // Guards the loop against passing on nothing: with no captured lines the two searches would
    // hold trivially. Finding the 401's failure, its detail masked, shows that the sink was in
    // use.
    bool loggedFailure = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("sk-never-logged"), std::string::npos) << line;
        EXPECT_EQ(line.find("cancel"), std::string::npos) << line;
        loggedFailure = loggedFailure || line.find("failed: <private>") != std::string::npos;
    }
    EXPECT_TRUE(loggedFailure);
}

TEST_F(OpenAICompatible, LMStudioModelListing) {
    const auto list = [](std::vector<std::string> ids) {
        // Made an array explicitly: a default Json is null, and an empty model list has to be
        // written as [].
        Json data = Json::array();
        for (auto& id : ids) {
            data.push_back({{"id", id}, {"object", "model"}});
        }
        Server::Script script;
        script.contentType = "application/json";
        script.pieces.push_back({Json{{"data", data}}.dump(), 0ms});
        return script;
    };
    // The port is the fake server's. That server does run, yet its 404 for the listing is reported
    // in the same words as a server that is absent.
    const std::string notRunning = "LM Studio's server isn't running at 127.0.0.1:" + std::to_string(server.port()) + ".";
    struct Case {
        std::optional<Server::Script> models; // nullopt: 404
        std::string configured;
        AIAvailability availability;
    };
    // A configured model must match a listed id in full: "qwen3-8b" is only the beginning of the
    // loaded "qwen3-8b-instruct" and is refused. With nothing configured, one listed model is
    // enough to be available.
    const Case cases[] = {
        {list({}), "", AIAvailability::unavailable("Load a model in LM Studio first.")},
        {std::nullopt, "", AIAvailability::unavailable(notRunning)},
        {list({"qwen3-8b-instruct"}), "qwen3-8b", AIAvailability::unavailable("LM Studio doesn't have \u201Cqwen3-8b\u201D loaded.")},
        {list({"qwen3-8b-instruct"}), "qwen3-8b-instruct", AIAvailability::available()},
        {list({"a", "b"}), "", AIAvailability::available()},
    };
    for (const Case& c : cases) {
        server.script("/v1/models", c.models.value_or(Server::Script{404, "text/plain", {}, false, {}}));
        EXPECT_EQ(make(P::lmStudio, c.configured, std::nullopt)->availability(), c.availability) << c.configured;
    }
    // With no model configured, the first listed one is used.
    server.script("/v1/models", list({"first-model", "second-model"}));
    server.script("/v1/chat/completions", sse({"data: [DONE]\n\n"}));
    ASSERT_FALSE(collect(make(P::lmStudio, "", std::nullopt)->stream(summarize())).error.has_value());
    // The listing is requested before the chat, so the last recorded request is the chat with the
    // chosen model in its body.
    EXPECT_EQ(Json::parse(server.recorded().back().body)["model"], "first-model");
    // An empty list: no chat request at all.
    server.script("/v1/models", list({}));
    const std::size_t before = server.recorded().size();
    EXPECT_EQ(collect(make(P::lmStudio, "", std::nullopt)->stream(summarize())).error,
              AIError::unavailable("Load a model in LM Studio first."));
    // The one additional request is the listing; a chat request would make it two.
    EXPECT_EQ(server.recorded().size(), before + 1);
    EXPECT_EQ(server.recorded().back().path, "/v1/models");
    // No server at all.
    const std::string nowhere = "http://127.0.0.1:9/v1";
    EXPECT_EQ(make(P::lmStudio, "", std::nullopt, nowhere)->availability(),
              AIAvailability::unavailable("LM Studio's server isn't running at 127.0.0.1:9."));
    // With a model configured the stream reports the failed connection in general words, while
    // availability above names host and port.
    EXPECT_EQ(collect(make(P::lmStudio, "m", std::nullopt, nowhere)->stream(summarize())).error,
              AIError::unavailable("Couldn't reach LM Studio. Is it running?"));
}

// For hosted providers the answer follows from the key and the model alone. Had a request been
// made for it, the last line would find it recorded.
TEST_F(OpenAICompatible, HostedProvidersNeedNoNetworkForAvailability) {
    EXPECT_EQ(make(P::openAI)->availability(), AIAvailability::available());
    EXPECT_EQ(make(P::openAI, "m", std::nullopt)->availability(),
              AIAvailability::unavailable("Add your OpenAI API key in Settings \u203A AI."));
    EXPECT_EQ(make(P::openRouter, "")->availability(),
              AIAvailability::unavailable("OpenRouter isn't set up yet. Choose a model in Settings \u203A AI."));
    EXPECT_TRUE(server.recorded().empty());
}

// The frame alone, with a time-out a test can wait for: reads the OpenAI chunk format.
class ScriptedProvider final : public HTTPStreamingProvider {
public:
    ScriptedProvider(AIProviderID id, std::string url, std::chrono::milliseconds timeout,
                     std::shared_ptr<const HttpSession> session)
        : id_(id), url_(std::move(url)), timeout_(timeout), session_(std::move(session)) {}

    AIProviderID id() const override { return id_; }
    AIAvailability availability() override { return AIAvailability::available(); }
    const HttpSession& session() const override { return *session_; }
    // The request and the stop token are ignored: the server answers by path, so a minimal body
    // will do. What matters is the time-out set here.
    std::expected<HttpRequest, AIFailure> makeRequest(const AIRequest&, std::stop_token) const override {
        HttpRequest request;
        request.url = *Url::parse(url_);
        request.method = "POST";
        request.body = "{}";
        request.timeout = timeout_;
        return request;
    }
    std::unique_ptr<StreamDecoder> makeDecoder() const override {
        // Copied so that the decoder's callback does not refer back to this provider.
        const AIProviderID id = id_;
        // Events go through the real provider's handler, so these tests decode just as it does.
        return std::make_unique<SSEStreamDecoder>(
            id, [id](const SSEEvent& event) { return OpenAICompatibleProvider::handleEvent(event, id); });
    }

private:
    AIProviderID id_;
    std::string url_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<const HttpSession> session_;
};

TEST_F(OpenAICompatible, TheTimeOutCountsSilenceNotTheWholeAnswer) {
    // A piece every 300 ms for well past the 1 s limit: the answer keeps coming, so it lives.
    Server::Script trickle;
    // Six deltas and the end mark, 300 ms apart, take about 2.1 s: twice the 1 s limit in total,
    // though no single gap comes near it.
    for (int i = 0; i < 6; ++i) {
        trickle.pieces.push_back({chunk("t"), 300ms});
    }
    trickle.pieces.push_back({"data: [DONE]\n\n", 300ms});
    server.script("/trickle", trickle);
    // The id selects the name used in error sentences; the decoding stays the chunk format
    // whatever id is given.
    const auto provider = std::make_shared<ScriptedProvider>(P::ollama, server.baseURL("/trickle"), 1s, session);
    const Outcome lived = collect(provider->stream(summarize()));
    EXPECT_FALSE(lived.error.has_value()) << lived.error->errorDescription("en_US");
    // Six deltas plus one done.
    EXPECT_EQ(lived.events.size(), 7u);

    // Silence past the limit ends it.
    Server::Script silent;
    silent.pieces.push_back({chunk("late"), 2'500ms});
    server.script("/silent", silent);
    // The first byte of the answer is due after 2.5 s, far beyond 700 ms, so a slow machine does
    // not blur the result.
    const auto waiting = std::make_shared<ScriptedProvider>(P::ollama, server.baseURL("/silent"), 700ms, session);
    EXPECT_EQ(collect(waiting->stream(summarize())).error, AIError::unavailable("Ollama didn't respond in time."));

    // Nobody listening.
    const auto refused = std::make_shared<ScriptedProvider>(P::ollama, "http://127.0.0.1:9/api/chat", 1s, session);
    // For Ollama the sentence asks whether it is running; the hosted provider below gets the same
    // failure without that question.
    EXPECT_EQ(collect(refused->stream(summarize())).error, AIError::unavailable("Couldn't reach Ollama. Is it running?"));
    // A resolver that asks the network can take more than a second to give up on a name.
    const auto unresolved = std::make_shared<ScriptedProvider>(P::anthropic, "http://tavra-test.invalid/v1", 20s, session);
    EXPECT_EQ(collect(unresolved->stream(summarize())).error, AIError::unavailable("Couldn't reach Anthropic."));
}

TEST_F(OpenAICompatible, DroppingAWaitingStreamStopsItPromptly) {
    Server::Script silent;
    silent.pieces.push_back({chunk("late"), 3s});
    server.script("/silent", silent);
    // The 60 s time-out and the server's 3 s of silence both lie beyond the 2 s allowed below, so
    // neither can be what ends the stream.
    const auto provider = std::make_shared<ScriptedProvider>(P::openAI, server.baseURL("/silent"), 60s, session);
    AIEventStream stream = provider->stream(summarize());
    // Wait until the request is at the server, then let go of the stream.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Dropping the stream before the request is out would test nothing. Polling with a deadline
    // waits just as long as needed and can't hang.
    while (server.recorded().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(server.recorded().empty());
    // The stream is moved into a scope of its own, so its destruction falls between the two clock
    // readings.
    const auto before = std::chrono::steady_clock::now();
    { AIEventStream dropped = std::move(stream); }
    // The producer thread is joined when the stream goes: it did not wait for the server.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

} // namespace
} // namespace orvel
