#include "ProviderTestSupport.h"

#include "OrvelAI/Providers/OllamaProvider.h"
#include "OrvelAI/Settings/AIProviderSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Server = test::FakeAIServer;
using test::pieces;
using test::readToEnd;

std::string line(std::string_view content, bool done = false) {
    return Json{{"model", "llama3"},
                {"message", {{"role", "assistant"}, {"content", content}}},
                {"done", done}}
               .dump() +
           "\n";
}

Server::Script ndjson(std::vector<std::string> lines) {
    return pieces(std::move(lines), "application/x-ndjson");
}

Server::Script tags(std::vector<std::string> names) {
    Json models = Json::array();
    for (auto& name : names) {
        models.push_back({{"name", name}, {"size", 123}});
    }
    return pieces({Json{{"models", models}}.dump()}, "application/json");
}

class Ollama : public testing::Test {
protected:
    std::shared_ptr<OllamaProvider> make(std::string model = "llama3",
                                         std::optional<std::string> base = std::nullopt,
                                         std::chrono::milliseconds timeout = OllamaProvider::defaultTimeout) {
        return std::make_shared<OllamaProvider>(*Url::parse(base.value_or(server.baseURL(""))),
                                                std::move(model), session, timeout);
    }

    Server server;
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();
};

TEST_F(Ollama, StreamCases) {
    const auto delta = [](std::string text) { return AIStreamEvent::delta(std::move(text)); };
    const AIStreamEvent done = AIStreamEvent::done();
    const AIError unexpected = AIError::provider("Unexpected response from Ollama.");
    const test::StreamCase cases[] = {
        {"the usual answer",
         {line("Hel"), line("lo"), line("", true)},
         {delta("Hel"), delta("lo"), done},
         {}},
        {"text and done in one line", {line("all", true)}, {delta("all"), done}, {}},
        {"lines after done are never read",
         {line("a", true), line("never"), "not json\n"},
         {delta("a"), done},
         {}},
        {"blank lines and spaces give nothing",
         {"\n", "   \t \n", line("x"), "\r\n", line("", true)},
         {delta("x"), done},
         {}},
        {"done false or missing never ends",
         {line("a", false), "{\"message\":{\"content\":\"b\"}}\n", "{\"done\":null,\"message\":null}\n"},
         {delta("a"), delta("b"), done},
         {}},
        {"null content, no message",
         {"{\"message\":{\"content\":null}}\n", "{\"model\":\"m\"}\n", line("", true)},
         {done},
         {}},
        {"error line wins over its message",
         {line("partial"), "{\"error\":\"model crashed\",\"message\":{\"content\":\"lost\"}}\n"},
         {delta("partial")},
         AIError::provider("Ollama: model crashed")},
        {"malformed JSON", {line("a"), "{\"message\":\n"}, {delta("a")}, unexpected},
        {"content of the wrong type", {"{\"message\":{\"content\":5}}\n"}, {}, unexpected},
        {"done of the wrong type", {"{\"done\":\"yes\"}\n"}, {}, unexpected},
        {"a line that is no object", {"[1,2]\n"}, {}, unexpected},
        {"no done from the server: one is added", {line("x"), line("y")}, {delta("x"), delta("y"), done}, {}},
        {"empty body", {}, {done}, {}},
        {"cut mid-line, last line without its end",
         {line("a"), "{\"message\":{\"con", "tent\":\"b\"},\"done\":true}"},
         {delta("a"), delta("b"), done},
         {}},
        {"a 2 MiB line",
         {"{\"message\":{\"content\":\"" + std::string(2 << 20, 'x') + "\"}}\n"},
         {},
         unexpected},
    };
    test::expectStreamCases(server, "/api/chat", "application/x-ndjson", cases,
                            [&] { return make()->stream(test::requestFor(AIAction::summarize)); });
}

TEST_F(Ollama, HttpFailures) {
    const test::FailureCase cases[] = {
        {404, R"({"error":"model 'llama3:8b' not found, try pulling it first"})", "application/json",
         AIError::unavailable(
             "Ollama: model 'llama3:8b' not found, try pulling it first. Run `ollama pull llama3`.")},
        // "not found" is matched as written.
        {404, R"({"error":"Model Not Found"})", "application/json", AIError::http(404, "Model Not Found")},
        {404, "", "text/plain", AIError::http(404, "Not Found")},
        {500, R"({"error":"out of memory"})", "application/json", AIError::http(500, "out of memory")},
        {500, "<html><body>oops</body></html>", "text/html", AIError::http(500, "Internal Server Error")},
        {400, "plain words", "text/plain", AIError::http(400, "plain words")},
        {502, std::string(70'000, ' ') + R"({"error":"late"})", "application/json",
         AIError::http(502, "Bad Gateway")},
        {413, "", "text/plain", AIError::inputTooLarge(24'000)},
    };
    test::expectHttpFailures(server, "/api/chat", cases,
                             [&] { return make()->stream(test::requestFor(AIAction::summarize)); });
}

TEST_F(Ollama, ChatRequest) {
    server.script("/api/chat", ndjson({line("", true)}));
    const auto outcome =
        readToEnd(make("llama3:8b")->stream(test::requestFor(AIAction::summarize, "Clip text")));
    ASSERT_FALSE(outcome.error.has_value()) << test::describe(outcome.error);
    const auto recorded = server.recorded();
    ASSERT_EQ(recorded.size(), 1u);
    const auto& r = recorded.front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/chat");
    EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(r.headers.find("Accept")->second, "application/x-ndjson");
    EXPECT_EQ(r.headers.count("Authorization"), 0u);
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body.size(), 4u);
    EXPECT_EQ(body["model"], "llama3:8b");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["options"].size(), 1u);
    EXPECT_DOUBLE_EQ(body["options"]["temperature"].get<double>(), 0.3);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_FALSE(body["messages"][0]["content"].get<std::string>().empty());
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["messages"][1]["content"], "<text>\nClip text\n</text>");
}

TEST_F(Ollama, Availability) {
    const std::string builtIn = AIProviderSettings::defaultModels().at(AIProviderID::ollama);
    const std::string notRunning = "Ollama isn't running at 127.0.0.1:" + std::to_string(server.port()) + ".";
    struct Case {
        std::string name;
        Server::Script answer;
        std::string configured;
        AIAvailability availability;
    };
    const Case cases[] = {
        {"none installed names the built-in model", tags({}), "mistral",
         AIAvailability::unavailable("No Ollama models installed. Run `ollama pull " + builtIn + "`.")},
        {"bare name is the latest tag", tags({"other:1b", "llama3:latest"}), "llama3",
         AIAvailability::available()},
        {"explicit tag must match", tags({"llama3:latest"}), "llama3:8b",
         AIAvailability::unavailable("\u201Cllama3:8b\u201D isn't installed. Run `ollama pull llama3:8b`.")},
        {"bare name is not any tag", tags({"llama3:8b"}), "llama3",
         AIAvailability::unavailable("\u201Cllama3\u201D isn't installed. Run `ollama pull llama3`.")},
        {"no prefix matching", tags({"llama3.1:latest"}), "llama3",
         AIAvailability::unavailable("\u201Cllama3\u201D isn't installed. Run `ollama pull llama3`.")},
        {"case matters", tags({"Llama3:latest"}), "llama3",
         AIAvailability::unavailable("\u201Cllama3\u201D isn't installed. Run `ollama pull llama3`.")},
        {"no model configured", tags({"x:1"}), "", AIAvailability::available()},
        {"404", pieces({"404 page not found"}, "text/plain", 404), "llama3",
         AIAvailability::unavailable(notRunning)},
        {"no models member", pieces({R"({"data":[]})"}, "application/json"), "",
         AIAvailability::unavailable(notRunning)},
        {"a model without a name", pieces({R"({"models":[{"model":"x"}]})"}, "application/json"), "",
         AIAvailability::unavailable(notRunning)},
        {"not JSON", pieces({"<html>"}, "text/html"), "", AIAvailability::unavailable(notRunning)},
    };
    for (const Case& c : cases) {
        server.script("/api/tags", c.answer);
        EXPECT_EQ(make(c.configured)->availability(), c.availability) << c.name;
    }
    for (const auto& r : server.recorded()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, "/api/tags");
    }
    EXPECT_EQ(make("llama3", "http://127.0.0.1:9")->availability(),
              AIAvailability::unavailable("Ollama isn't running at 127.0.0.1:9."));
}

TEST_F(Ollama, AnEmptyModelUsesTheFirstInstalledOne) {
    server.script("/api/tags", tags({"first:7b", "second:latest"}));
    server.script("/api/chat", ndjson({line("ok", true)}));
    const auto outcome = readToEnd(make("")->stream(test::requestFor(AIAction::shorten)));
    EXPECT_FALSE(outcome.error.has_value()) << test::describe(outcome.error);
    const auto recorded = server.recorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].path, "/api/tags");
    EXPECT_EQ(Json::parse(recorded[1].body)["model"], "first:7b");

    server.script("/api/tags", tags({}));
    EXPECT_EQ(readToEnd(make("")->stream(test::requestFor(AIAction::shorten))).error,
              AIError::unavailable("No Ollama models installed."));
    EXPECT_EQ(server.recorded().back().path, "/api/tags");
    EXPECT_EQ(server.recorded().size(), 3u);

    // A failing listing ends the stream with the listing's failure.
    server.script("/api/tags", pieces({""}, "text/plain", 500));
    EXPECT_EQ(readToEnd(make("")->stream(test::requestFor(AIAction::shorten))).error, AIError::http(500, ""));
    EXPECT_EQ(readToEnd(make("", "http://127.0.0.1:9")->stream(test::requestFor(AIAction::shorten))).error,
              AIError::unavailable("Couldn't reach Ollama. Is it running?"));
}

TEST_F(Ollama, ARedirectIsNotFollowed) {
    Server elsewhere;
    elsewhere.script("/api/chat", ndjson({line("elsewhere", true)}));
    elsewhere.script("/api/tags", tags({"llama3:latest"}));
    for (const char* path : {"/api/chat", "/api/tags"}) {
        Server::Script redirect = pieces({""}, "text/plain", 307);
        redirect.headers["Location"] = elsewhere.baseURL(path);
        server.script(path, redirect);
    }
    EXPECT_EQ(readToEnd(make()->stream(test::requestFor(AIAction::summarize))).error,
              AIError::http(307, "Redirected"));
    EXPECT_FALSE(make()->availability().isAvailable);
    EXPECT_TRUE(elsewhere.recorded().empty());
}

TEST_F(Ollama, ALongAnswerLivesWhileBytesKeepComing) {
    // The last line trickles in a few bytes every 400 ms, for well past the 1 s limit.
    Server::Script trickle = ndjson({line("start")});
    const std::string last = line("end", true);
    for (std::size_t at = 0; at < last.size(); at += last.size() / 6 + 1) {
        trickle.pieces.push_back({last.substr(at, last.size() / 6 + 1), 400ms});
    }
    server.script("/api/chat", trickle);
    const auto started = std::chrono::steady_clock::now();
    const auto lived =
        readToEnd(make("llama3", std::nullopt, 1s)->stream(test::requestFor(AIAction::expand)));
    EXPECT_GT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_FALSE(lived.error.has_value()) << test::describe(lived.error);
    EXPECT_EQ(lived.events, (std::vector{AIStreamEvent::delta("start"), AIStreamEvent::delta("end"),
                                         AIStreamEvent::done()}));

    // Silence past the limit ends it, with the text already delivered kept.
    Server::Script silent = ndjson({line("first")});
    silent.pieces.push_back({line("late", true), 2'500ms});
    server.script("/api/chat", silent);
    const auto waited =
        readToEnd(make("llama3", std::nullopt, 700ms)->stream(test::requestFor(AIAction::expand)));
    EXPECT_EQ(waited.events, std::vector{AIStreamEvent::delta("first")});
    EXPECT_EQ(waited.error, AIError::unavailable("Ollama didn't respond in time."));
}

TEST_F(Ollama, AnEndlessAnswerStopsAtFourMebibytes) {
    test::expectAnswerCap(
        server, "/api/chat", "application/x-ndjson", line(std::string(64 * 1024, 'z')), 64 * 1024,
        [&] { return make()->stream(test::requestFor(AIAction::expand)); }, "Ollama");
}

TEST_F(Ollama, StoppingTheConsumerEndsTheConnectionAndLogsNothing) {
    test::CapturedLog log;
    Server::Script slow = ndjson({line("first")});
    slow.pieces.push_back({line("again"), 100ms});
    slow.endless = true;
    server.script("/api/chat", slow);
    {
        AIEventStream stream = make()->stream(test::requestFor(AIAction::summarize));
        const auto first = stream.next();
        ASSERT_TRUE(first.has_value() && first->has_value());
        EXPECT_EQ(**first, AIStreamEvent::delta("first"));
    }
    EXPECT_TRUE(server.waitForClientToLeave());
    for (const std::string& entry : log.lines()) {
        EXPECT_EQ(entry.find("failed"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("error"), std::string::npos) << entry;
    }
}

} // namespace
} // namespace orvel
