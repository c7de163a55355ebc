/*
 * Checks how AI provider settings get their defaults, survive JSON storage and answer the
 * questions a run asks: which model, which base URL, and whether content leaves the device. Stored
 * values are laid over the defaults entry by entry, and the lookups fall back to the defaults
 * again when an entry is blank or absent. The host test for loopback names underlies the
 * off-device answer for the local servers. The last tests cover a typed server address, first
 * whether it can be kept and then whether a key may be sent to it.
 */
#include "OrvelAI/Settings/AIProviderSettings.h"
#include "OrvelAI/Settings/AIServerAddress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvel {
namespace {

using Json = nlohmann::json;
using P = AIProviderID;

// Uses EXPECT because the fatal ASSERT macros only work in functions that return void. After a
// failed parse the test is already marked as failed, and the defaults merely let the caller's
// comparison go on without reading an empty result.
AIProviderSettings decoded(std::string_view text) {
    auto settings = parseAIProviderSettings(text);
    EXPECT_TRUE(settings.has_value()) << text;
    return settings.value_or(AIProviderSettings::defaults());
}

TEST(AIProviderSettings, Defaults) {
    const AIProviderSettings& d = AIProviderSettings::defaults();
    // A fresh install runs on a local model server: it can run here and sends nothing away.
    EXPECT_EQ(d.provider, P::ollama);
    EXPECT_TRUE(runsOnThisSystem(d.provider));
    EXPECT_FALSE(d.sendsContentOffDevice(d.provider));
    // Whole maps are compared, so an additional entry fails as well as a wrong one. lmStudio is
    // present with an empty name, and the two local servers have no smart entry, which sends their
    // smart tier to the fast model.
    const std::map<P, std::string> fast = {
        {P::openAI, "gpt-6-luna"},        {P::anthropic, "claude-haiku-4-5"},
        {P::gemini, "gemini-3.1-flash-lite"}, {P::openRouter, "openai/gpt-6-luna"},
        {P::ollama, "gemma4:e4b"},        {P::lmStudio, ""},
    };
    const std::map<P, std::string> smart = {
        {P::openAI, "gpt-6-sol"},
        {P::anthropic, "claude-sonnet-5"},
        {P::gemini, "gemini-3.8-flash"},
        {P::openRouter, "anthropic/claude-sonnet-5"},
    };
    EXPECT_EQ(d.models, fast);
    EXPECT_EQ(d.smartModels, smart);

    struct UrlCase {
        P id;
        std::string_view scheme;
        bool local;
        std::optional<int> port;
        std::string_view path;
    };
    // A missing port stays missing: the URL does not report the scheme's usual 443 or 80. Only the
    // two local servers name a port of their own.
    constexpr UrlCase urls[] = {
        {P::openAI, "https", false, std::nullopt, "/v1"},
        {P::anthropic, "https", false, std::nullopt, "/v1"},
        {P::gemini, "https", false, std::nullopt, "/v1beta"},
        {P::openRouter, "https", false, std::nullopt, "/api/v1"},
        {P::ollama, "http", true, 11434, ""},
        {P::lmStudio, "http", true, 1234, "/v1"},
        {P::orvelCloud, "https", false, std::nullopt, ""},
        {P::onDevice, "http", true, std::nullopt, ""}, // no default: the loopback fallback
    };
    for (const UrlCase& c : urls) {
        SCOPED_TRACE(rawValue(c.id));
        const Url url = d.baseURL(c.id);
        EXPECT_EQ(url.scheme(), c.scheme);
        // Fatal, because the next check dereferences the host.
        ASSERT_TRUE(url.host().has_value());
        EXPECT_EQ(isLocalHost(*url.host()), c.local);
        EXPECT_EQ(url.port(), c.port);
        EXPECT_EQ(url.path(), c.path);
        EXPECT_EQ(AIProviderSettings::defaultBaseURLs().contains(c.id), c.id != P::onDevice);
    }
}

// Shows what decoding forgives. An absent or null member keeps its default, and a map in the JSON
// replaces only the entries it names. A provider that is unknown, of the wrong type or unable to
// run here becomes the default without losing the other members. Names are matched with their
// case, so "Anthropic" is unknown.
TEST(AIProviderSettings, DecodeCases) {
    AIProviderSettings anthropic = AIProviderSettings::defaults();
    anthropic.provider = P::anthropic;
    AIProviderSettings ollamaModel = AIProviderSettings::defaults();
    ollamaModel.models[P::ollama] = "llama9";
    AIProviderSettings unknownProviderKeepsMaps = AIProviderSettings::defaults();
    unknownProviderKeepsMaps.smartModels[P::openAI] = "o-smart";
    AIProviderSettings storedUrl = AIProviderSettings::defaults();
    // insert_or_assign stores the URL directly, whereas operator[] would first have to create an
    // empty Url for a new key.
    storedUrl.baseURLs.insert_or_assign(P::openRouter, *Url::parse("https://proxy.example/or"));

    struct Case {
        std::string_view json;
        // A reference, so the settings built above have to outlive the table; they do, being
        // locals of the same test.
        const AIProviderSettings& expected;
    };
    const Case cases[] = {
        {"{}", AIProviderSettings::defaults()},
        {R"({"provider":"anthropic"})", anthropic},
        {R"({"provider":"claude"})", AIProviderSettings::defaults()},
        {R"({"provider":7})", AIProviderSettings::defaults()},
        {R"({"provider":null})", AIProviderSettings::defaults()},
        {R"({"provider":"Anthropic","smartModels":{"openAI":"o-smart"}})", unknownProviderKeepsMaps},
        // An earlier version's on-device choice cannot run here: the default, keeping the rest.
        {R"({"provider":"onDevice","smartModels":{"openAI":"o-smart"}})", unknownProviderKeepsMaps},
        {R"({"models":{"ollama":"llama9"}})", ollamaModel},
        {R"({"models":null,"smartModels":null,"baseURLs":null})", AIProviderSettings::defaults()},
        {R"({"baseURLs":{"openRouter":"https://proxy.example/or"}})", storedUrl},
        {R"({"unknownMember":[1,2,3]})", AIProviderSettings::defaults()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(c.json), c.expected) << c.json;
    }
}

// Unlike an unknown provider choice, an unknown key inside a map fails the whole decoding.
// typeMismatch stands for valid JSON of the wrong kind; dataCorrupted stands for text that is not
// JSON, or for a string that names no provider or no usable URL. Null is accepted for a whole map
// but not for a single entry.
TEST(AIProviderSettings, DecodeFailures) {
    struct Case {
        std::string_view json;
        DecodingError error;
    };
    constexpr Case cases[] = {
        {R"([])", DecodingError::typeMismatch},
        {R"("settings")", DecodingError::typeMismatch},
        {R"({"models":{"claude":"x"}})", DecodingError::dataCorrupted}, // no such provider
        {R"({"models":{"openAI":3}})", DecodingError::typeMismatch},
        {R"({"models":{"openAI":null}})", DecodingError::typeMismatch},
        {R"({"models":["gpt"]})", DecodingError::typeMismatch},
        {R"({"smartModels":"gpt"})", DecodingError::typeMismatch},
        {R"({"baseURLs":{"ollama":"not a url"}})", DecodingError::dataCorrupted},
        {R"({"baseURLs":{"ollama":""}})", DecodingError::dataCorrupted},
        {R"({"baseURLs":{"ollama":11434}})", DecodingError::typeMismatch},
        {R"({"provider":"ollama",)", DecodingError::dataCorrupted}, // not JSON
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseAIProviderSettings(c.json), std::unexpected(c.error)) << c.json;
    }
}

TEST(AIProviderSettings, EncodesEveryMemberAndRoundTrips) {
    AIProviderSettings settings = AIProviderSettings::defaults();
    settings.provider = P::lmStudio;
    settings.models[P::lmStudio] = "qwen";
    settings.baseURLs.insert_or_assign(P::lmStudio, *Url::parse("http://127.0.0.1:4321/v1"));
    // Being const, the object cannot grow during the lookups below. On a mutable one, operator[]
    // with an absent key would insert a null member and disturb the count of four.
    const Json json = settings;
    EXPECT_EQ(json["provider"], "lmStudio");
    EXPECT_EQ(json["models"]["lmStudio"], "qwen");
    EXPECT_EQ(json["models"]["openAI"], "gpt-6-luna"); // defaults are written too
    EXPECT_EQ(json["smartModels"]["gemini"], "gemini-3.8-flash");
    EXPECT_EQ(json["baseURLs"]["lmStudio"], "http://127.0.0.1:4321/v1");
    EXPECT_EQ(json["baseURLs"]["anthropic"], "https://api.anthropic.com/v1");
    EXPECT_EQ(json.size(), 4u);
    // The round trip is checked twice, from the JSON value and from its text, because the two
    // decoding functions are separate entry points.
    EXPECT_EQ(decodeAIProviderSettings(json), settings);
    EXPECT_EQ(parseAIProviderSettings(json.dump()), settings);
    EXPECT_EQ(std::hash<AIProviderSettings>()(settings), std::hash<AIProviderSettings>()(*decodeAIProviderSettings(json)));
    // Makes sure the round trip proves something: had the settings equalled the defaults, a
    // decoder that ignored its input would pass too.
    EXPECT_NE(settings, AIProviderSettings::defaults());
}

// Follows the fallback chain for a model name. The smart tier tries its own map, then goes on like
// the fast tier: the stored model, then the built-in default, then an empty name. Spaces and tabs
// around a name are trimmed, and a name left empty counts as absent, so " \t " for openAI's smart
// tier yields gpt-6-luna. A provider without any default, such as onDevice, ends with the empty
// name.
TEST(AIProviderSettings, ModelCases) {
    AIProviderSettings s = AIProviderSettings::defaults();
    s.smartModels[P::openAI] = " \t ";
    s.smartModels[P::anthropic] = "  claude-x\t";
    s.models[P::gemini] = "gem\n";
    s.models[P::ollama] = "   ";
    s.smartModels[P::ollama] = "big-local";
    s.models.erase(P::openRouter);
    struct Case {
        P id;
        AIModelTier tier;
        std::string_view model;
    };
    constexpr Case cases[] = {
        {P::openAI, AIModelTier::smart, "gpt-6-luna"}, // blank smart entry: the fast model
        {P::openAI, AIModelTier::fast, "gpt-6-luna"},
        {P::anthropic, AIModelTier::smart, "claude-x"},
        {P::anthropic, AIModelTier::fast, "claude-haiku-4-5"},
        {P::gemini, AIModelTier::fast, "gem\n"}, // newlines are not trimmed
        {P::ollama, AIModelTier::fast, "gemma4:e4b"}, // blank stored entry: the default
        {P::ollama, AIModelTier::smart, "big-local"},
        {P::openRouter, AIModelTier::fast, "openai/gpt-6-luna"},
        {P::lmStudio, AIModelTier::fast, ""},
        {P::lmStudio, AIModelTier::smart, ""},
        {P::onDevice, AIModelTier::fast, ""},
        {P::orvelCloud, AIModelTier::smart, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.model(c.id, c.tier), c.model) << rawValue(c.id) << " " << rawValue(c.tier);
    }
    // The smart defaults reach a run only through the stored map.
    AIProviderSettings noSmart = AIProviderSettings::defaults();
    noSmart.smartModels.clear();
    // The built-in smart model gpt-6-sol is not consulted here, in contrast to the fast tier,
    // where a missing entry brings back the default.
    EXPECT_EQ(noSmart.model(P::openAI, AIModelTier::smart), "gpt-6-luna");
}

TEST(AIProviderSettings, BaseURLPrefersTheStoredOne) {
    AIProviderSettings s = AIProviderSettings::defaults();
    s.baseURLs.insert_or_assign(P::openRouter, *Url::parse("https://or.example/api/v1"));
    EXPECT_EQ(s.baseURL(P::openRouter).absoluteString(), "https://or.example/api/v1");
    // Erasing the entry rather than blanking it exposes the built-in address. onDevice has none,
    // so it ends at the plain loopback URL.
    s.baseURLs.erase(P::openRouter);
    EXPECT_EQ(s.baseURL(P::openRouter).absoluteString(), "https://openrouter.ai/api/v1");
    EXPECT_EQ(s.baseURL(P::onDevice).absoluteString(), "http://localhost");
}

TEST(AIProviderSettings, HostTable) {
    struct Case {
        std::string_view host;
        bool local;
    };
    // A name counts as local when it is localhost, ends in ".localhost" after a non-empty label,
    // is a full four-part 127.x.x.x address, or is the IPv6 loopback in short or long form, with
    // or without brackets. Case is ignored. A mere prefix or suffix is not enough, as 127.evil.com
    // and evillocalhost show, and machines on the private network are not local either.
    constexpr Case cases[] = {
        {"localhost", true},         {"LOCALHOST", true},       {"127.0.0.1", true},
        {"127.0.0.2", true},         {"127.255.255.254", true}, {"[::1]", true},
        {"::1", true},               {"[0:0:0:0:0:0:0:1]", true}, {"x.localhost", true},
        {"a.b.LocalHost", true},     {"127.evil.com", false},   {"127.0.0.1.evil.com", false},
        {"127.1", false},            {"192.168.1.5", false},    {"10.0.0.1", false},
        {"printer.local", false},    {"localhost.evil.com", false}, {".localhost", false},
        {"evillocalhost", false},    {"128.0.0.1", false},      {"[::2]", false},
        {"[::ffff:8.8.8.8]", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLocalHost(c.host), c.local) << c.host;
    }
}

TEST(AIProviderSettings, SendsContentOffDevice) {
    struct Case {
        P id;
        std::optional<std::string_view> baseURL; // nullopt: the default
        bool offDevice;
    };
    // Only ollama and lmStudio are judged by their host, and a URL without a host counts as
    // leaving the device. For the others the provider decides: openAI behind a localhost address
    // still counts as sending content away, and onDevice never does, even with a remote URL
    // stored.
    constexpr Case cases[] = {
        {P::ollama, std::nullopt, false},
        {P::lmStudio, std::nullopt, false},
        {P::ollama, "http://127.0.0.2:11434", false},
        {P::ollama, "http://[::1]:11434", false},
        {P::lmStudio, "http://x.localhost:1234/v1", false},
        {P::ollama, "http://127.evil.com:11434", true},
        {P::ollama, "http://192.168.1.5:11434", true},
        {P::lmStudio, "http://printer.local:1234/v1", true},
        {P::ollama, "relative/path", true}, // no host
        {P::openAI, "http://localhost:8080/v1", true},
        {P::orvelCloud, "http://127.0.0.1", true},
        {P::onDevice, "https://example.com", false},
        {P::onDevice, std::nullopt, false},
    };
    for (const Case& c : cases) {
        AIProviderSettings s = AIProviderSettings::defaults();
        if (c.baseURL) {
            // parseReference accepts the relative row as well, which yields a URL without a host.
            auto url = Url::parseReference(*c.baseURL);
            ASSERT_TRUE(url.has_value()) << *c.baseURL;
            s.baseURLs.insert_or_assign(c.id, *url);
        }
        EXPECT_EQ(s.sendsContentOffDevice(c.id), c.offDevice) << rawValue(c.id) << " " << c.baseURL.value_or("default");
    }
}

// A server address is kept only as an absolute http or https URL that names a host.
TEST(AIServerAddress, AcceptsOnlyAbsoluteWebAddressesWithAHost) {
    const std::string notAnAddress = "Not saved: enter the server\u2019s full address, starting with http:// or https://.";
    const std::string wrongScheme = "Not saved: only http:// and https:// addresses can be used.";
    struct Case {
        std::string_view typed;
        std::optional<std::string_view> kept; // the URL as stored, or none
        std::string_view refusal;             // when not kept
    };
    const std::vector<Case> cases = {
        {"http://localhost:11434", "http://localhost:11434", ""},
        {"  https://llm.example.com/v1 \n", "https://llm.example.com/v1", ""},
        {"HTTP://127.0.0.1:1234/v1", "HTTP://127.0.0.1:1234/v1", ""},
        {"http://[::1]:8080", "http://[::1]:8080", ""},
        {"localhost:11434", std::nullopt, wrongScheme}, // "localhost" read as a scheme
        {"127.0.0.1:1234", std::nullopt, notAnAddress},
        {"llm.example.com", std::nullopt, notAnAddress},
        {"/v1/models", std::nullopt, notAnAddress},
        {"", std::nullopt, notAnAddress},
        {"ftp://files.example.com", std::nullopt, wrongScheme},
        {"file:///etc/passwd", std::nullopt, wrongScheme},
        {"javascript:alert(1)", std::nullopt, wrongScheme},
        {"http:example", std::nullopt, notAnAddress},
        {"http://", std::nullopt, notAnAddress},
        {"https:///v1", std::nullopt, notAnAddress},
    };
    for (const Case& c : cases) {
        const auto parsed = AIServerAddress::parse(c.typed);
        if (c.kept) {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // called on a result that holds a URL.
            ASSERT_TRUE(parsed.has_value()) << c.typed << ": " << parsed.error();
            EXPECT_EQ(parsed->absoluteString(), *c.kept) << c.typed;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.typed;
            EXPECT_EQ(parsed.error(), c.refusal) << c.typed;
        }
    }
}

// A key goes over plain http only to this computer; providers without keys may use any address.
TEST(AIServerAddress, KeysAreRefusedOverPlainHttpToOtherMachines) {
    struct Case {
        P id;
        std::string_view address;
        bool refused;
    };
    // Three things decide: the provider, the scheme and the host. lmStudio counts as a provider
    // with a key, so its address on the local network is refused over http, while the same machine
    // is accepted for ollama. 127.0.0.1.example.com only begins like a loopback address and is
    // refused.
    const Case cases[] = {
        {P::openAI, "http://api.example.com/v1", true},
        {P::openAI, "https://api.example.com/v1", false},
        {P::openAI, "http://127.0.0.1:8080/v1", false},
        {P::anthropic, "http://192.168.1.20/v1", true},
        {P::lmStudio, "http://192.168.1.20:1234/v1", true},
        {P::lmStudio, "http://localhost:1234/v1", false},
        {P::lmStudio, "http://studio.localhost:1234/v1", false},
        {P::lmStudio, "http://127.0.0.1.example.com/v1", true},
        {P::ollama, "http://192.168.1.20:11434", false},
    };
    for (const Case& c : cases) {
        const auto refusal = AIServerAddress::keyRefusal(c.id, *Url::parse(c.address));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.address;
        if (refusal) {
            // The message starts with the provider's display title, not its stored identifier,
            // since it is worded for the person entering the address.
            EXPECT_EQ(*refusal, std::string(title(c.id)) + "'s address must start with https:// to send your key.");
        }
    }
}

} // namespace
} // namespace orvel
