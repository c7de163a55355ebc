// Testing a typed API key against fake provider servers on 127.0.0.1.

#include "FakeAIServer.h"

#include "OrvelAI/Keys/AIKeyValidator.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using P = AIProviderID;
using O = AIKeyCheck::Outcome;
using Server = test::FakeAIServer;


std::string header(const Server::Recorded& recorded, const std::string& name) {
    const auto found = recorded.headers.find(name);
    return found == recorded.headers.end() ? std::string("<none>") : found->second;
}

class KeyValidator : public testing::Test {
protected:
    // Every provider is reached at the fake server; fast and smart models as given.
    AIProviderSettings settingsFor(P id, std::string fast, std::string smart) const {
        AIProviderSettings settings = AIProviderSettings::defaults();
        settings.baseURLs[id] = *Url::parse(server.baseURL());
        settings.models[id] = std::move(fast);
        settings.smartModels[id] = std::move(smart);
        return settings;
    }

    Server server;
    HttpSession session;
};

TEST_F(KeyValidator, StatusesAndModelListsGiveTheirOutcome) {
    const std::string both = R"({"data":[{"id":"fast-1"},{"id":"smart-1"},{"object":"model"}]})";
    struct Case {
        std::string label;
        P id;
        std::string path;
        Server::Script script;
        std::string fast, smart;
        AIKeyCheck expected;
    };
    const Case cases[] = {
        {"both configured models offered", P::openAI, "/v1/models", Server::json(200, both), "fast-1", "smart-1",
         {O::valid, "The key works, and fast-1 and smart-1 are available."}},
        {"one model for both tiers", P::openAI, "/v1/models", Server::json(200, both), "smart-1", "smart-1",
         {O::valid, "The key works, and smart-1 is available."}},
        {"the smart model is missing", P::anthropic, "/v1/models", Server::json(200, both), "fast-1", "smart-9",
         {O::warning, "The key works, but \u201Csmart-9\u201D isn\u2019t in this account\u2019s model list. "
                      "Check the model names below."}},
        {"an empty list misses every model", P::openAI, "/v1/models", Server::json(200, R"({"data":[]})"), "b-2", "a-1",
         {O::warning, "The key works, but \u201C" "a-1\u201D and \u201C" "b-2\u201D aren\u2019t in this account\u2019s "
                      "model list. Check the model names below."}},
        {"Gemini names carry a prefix", P::gemini, "/v1/models",
         Server::json(200, R"({"models":[{"name":"models/gem-fast"},{"name":"models/gem-smart"}]})"), "gem-fast",
         "gem-smart", {O::valid, "The key works, and gem-fast and gem-smart are available."}},
        {"OpenRouter's key endpoint", P::openRouter, "/v1/key", Server::json(200, R"({"data":{"label":"x"}})"), "a", "b",
         {O::valid, "The key works."}},
        {"a body of another shape", P::openAI, "/v1/models", Server::json(200, "<html>ok</html>"), "a", "b",
         {O::valid, "The key works."}},
        {"entries that are not objects", P::openAI, "/v1/models", Server::json(200, R"({"data":["fast-1"]})"), "fast-1", "",
         {O::valid, "The key works."}},
        {"no configured models", P::lmStudio, "/v1/models", Server::json(200, both), "", "", {O::valid, "The key works."}},
        {"401", P::anthropic, "/v1/models", Server::json(401, "{}"), "a", "b",
         {O::invalid, "Anthropic rejected this key (401). Check that you copied all of it, and that it hasn\u2019t "
                      "been revoked."}},
        {"403", P::openAI, "/v1/models", Server::json(403, "{}"), "a", "b",
         {O::invalid, "OpenAI rejected this key (403). Check that you copied all of it, and that it hasn\u2019t "
                      "been revoked."}},
        {"400 from Gemini", P::gemini, "/v1/models", Server::json(400, "{}"), "a", "b",
         {O::invalid, "Gemini rejected this key. Check that you copied all of it."}},
        {"400 from OpenAI", P::openAI, "/v1/models", Server::json(400, "{}"), "a", "b",
         {O::unreachable, "OpenAI answered with an error (400). Try again in a moment."}},
        {"402", P::openRouter, "/v1/key", Server::json(402, "{}"), "a", "b",
         {O::warning, "The key works, but the account has no credit left (402)."}},
        {"429", P::openAI, "/v1/models", Server::json(429, "{}"), "a", "b",
         {O::warning, "The key works, but OpenAI is rate-limiting it or the account is out of credit (429)."}},
        {"500", P::gemini, "/v1/models", Server::json(500, "{}"), "a", "b",
         {O::unreachable, "Google Gemini answered with an error (500). Try again in a moment."}},
        // A redirect is an answer, never followed: the key goes nowhere else.
        {"a redirect", P::openAI, "/v1/models", Server::json(302, "", {{"Location", "/elsewhere"}}), "a", "b",
         {O::unreachable, "OpenAI answered with an error (302). Try again in a moment."}},
    };
    for (const Case& c : cases) {
        server.script(c.path, c.script);
        const auto before = server.recorded().size();
        const AIKeyCheck check =
            AIKeyValidator::check(c.id, " sk-typed-key\n", settingsFor(c.id, c.fast, c.smart), session);
        EXPECT_EQ(check, c.expected) << c.label << ": " << check.message;
        const auto recorded = server.recorded();
        ASSERT_EQ(recorded.size(), before + 1) << c.label;
        EXPECT_EQ(recorded.back().method, "GET") << c.label;
        EXPECT_EQ(recorded.back().path, c.path) << c.label;
    }
}

TEST_F(KeyValidator, EachProviderSendsTheTrimmedKeyInItsOwnHeader) {
    server.script("/v1/models", Server::json(200, "{}"));
    server.script("/v1/key", Server::json(200, "{}"));
    struct Case {
        P id;
        std::vector<std::pair<std::string, std::string>> headers;
        std::multimap<std::string, std::string> query;
    };
    const Case cases[] = {
        {P::openAI, {{"Authorization", "Bearer sk-typed-key"}, {"x-api-key", "<none>"}}, {}},
        {P::lmStudio, {{"Authorization", "Bearer sk-typed-key"}}, {}},
        {P::openRouter, {{"Authorization", "Bearer sk-typed-key"}}, {}},
        {P::anthropic, {{"x-api-key", "sk-typed-key"}, {"anthropic-version", "2023-06-01"}, {"Authorization", "<none>"}},
         {{"limit", "1000"}}},
        {P::gemini, {{"x-goog-api-key", "sk-typed-key"}, {"Authorization", "<none>"}}, {{"pageSize", "1000"}}},
    };
    for (const Case& c : cases) {
        (void)AIKeyValidator::check(c.id, "\tsk-typed-key \n", settingsFor(c.id, "", ""), session);
        const auto recorded = server.recorded();
        ASSERT_FALSE(recorded.empty());
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(header(recorded.back(), name), value) << rawValue(c.id) << " " << name;
        }
        const std::multimap<std::string, std::string> query(recorded.back().params.begin(),
                                                            recorded.back().params.end());
        EXPECT_EQ(query, c.query) << rawValue(c.id);
    }
}

TEST_F(KeyValidator, BlankKeysAndKeylessProvidersAreAnsweredWithoutARequest) {
    struct Case {
        P id;
        std::string key;
        AIKeyCheck expected;
    };
    const Case cases[] = {
        {P::openAI, "   ", {O::invalid, "Paste a key first."}},
        {P::gemini, "\n", {O::invalid, "Paste a key first."}},
        {P::ollama, "", {O::invalid, "Paste a key first."}},
        {P::ollama, "sk-1", {O::unreachable, "Ollama doesn't use an API key."}},
        {P::onDevice, "sk-1", {O::unreachable, std::string(title(P::onDevice)) + " doesn't use an API key."}},
        {P::orvelCloud, "sk-1", {O::unreachable, std::string(title(P::orvelCloud)) + " doesn't use an API key."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIKeyValidator::check(c.id, c.key, settingsFor(c.id, "a", "b"), session), c.expected)
            << rawValue(c.id);
    }
    EXPECT_TRUE(server.recorded().empty());

    // LM Studio takes no key: a blank one still probes, without a key header.
    server.script("/v1/models", Server::json(200, R"({"data":[{"id":"local-1"}]})"));
    EXPECT_EQ(AIKeyValidator::check(P::lmStudio, "  ", settingsFor(P::lmStudio, "local-1", ""), session),
              (AIKeyCheck{O::valid, "The key works, and local-1 is available."}));
    ASSERT_EQ(server.recorded().size(), 1u);
    EXPECT_EQ(header(server.recorded()[0], "Authorization"), "<none>");
}

TEST_F(KeyValidator, AKeyNeverTravelsOverPlainHttpToAnotherMachine) {
    AIProviderSettings settings = settingsFor(P::openAI, "a", "b");
    settings.baseURLs[P::openAI] = *Url::parse("http://api.example.invalid/v1");
    const AIKeyCheck check = AIKeyValidator::check(P::openAI, "sk-secret", settings, session);
    EXPECT_EQ(check.outcome, O::unreachable);
    EXPECT_EQ(check.message, "OpenAI's address must start with https:// to send your key.");
}

TEST_F(KeyValidator, NoAnswerIsUnreachableWithTheReason) {
    AIProviderSettings settings = settingsFor(P::openAI, "a", "b");
    int closedPort = 0;
    {
        Server gone;
        closedPort = gone.port();
    }
    settings.baseURLs[P::openAI] = *Url::parse("http://127.0.0.1:" + std::to_string(closedPort) + "/v1");
    const AIKeyCheck check = AIKeyValidator::check(P::openAI, "sk-secret", settings, session);
    EXPECT_EQ(check, (AIKeyCheck{O::unreachable, "Couldn\u2019t reach OpenAI: The server refused the connection."}));
}

TEST(KeyValidatorMasked, ShowsAFewCharactersAroundEightBullets) {
    const std::string dots = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    const std::string fiftyOne = "sk-proj-" + std::string(39, 'x') + "WXYZ";
    struct Case {
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"", dots},
        {"a", dots + "a"},
        {"abcdefghijkl", dots + "kl"},                // 12
        {"abcdefghijklm", "abc" + dots + "jklm"},    // 13
        {fiftyOne, "sk-proj-" + dots + "WXYZ"},      // 51
        {"  abcdefghijkl\n", dots + "kl"},           // trimmed first
        {"\u00E9\u00E9\u00E9\u00E9abcdefghi", "\u00E9\u00E9\u00E9" + dots + "fghi"}, // characters, not bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIKeyValidator::masked(c.key), c.expected) << c.key;
    }
}

} // namespace
} // namespace orvel
