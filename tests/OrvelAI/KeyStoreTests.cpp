#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Keys/KeychainAIKeyStore.h"
#include "OrvelCore/Keyring/MemoryKeychain.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvel {
namespace {

using Lookup = std::expected<std::optional<std::string>, AIKeyStoreError>;
Lookup found(std::optional<std::string> key) { return Lookup(std::move(key)); }

constexpr std::string_view service = "com.velmorecraft.tavra.ai";

TEST(AIKeyStoreError, StatusAndSentenceOfEveryKeyringFailure) {
    struct Case {
        KeychainError error;
        std::int32_t status;
    };
    constexpr Case cases[] = {
        {KeychainError::notFound, -25300},
        {KeychainError::duplicateItem, -25299},
        {KeychainError::unavailable, -25291},
        {KeychainError::failed, -26276},
    };
    for (const Case& c : cases) {
        const AIKeyStoreError error(c.error);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.message(), message(c.error));
        EXPECT_EQ(error, AIKeyStoreError(c.error));
    }
    EXPECT_NE(AIKeyStoreError(KeychainError::notFound), AIKeyStoreError(KeychainError::failed));
}

TEST(KeychainAIKeyStore, LabelsNameTheProvider) {
    struct Case {
        AIProviderID id;
        std::string_view label;
    };
    constexpr Case cases[] = {
        {AIProviderID::onDevice, "Tavra: On-device AI API key"},
        {AIProviderID::openAI, "Tavra: OpenAI API key"},
        {AIProviderID::anthropic, "Tavra: Anthropic API key"},
        {AIProviderID::gemini, "Tavra: Google Gemini API key"},
        {AIProviderID::openRouter, "Tavra: OpenRouter API key"},
        {AIProviderID::ollama, "Tavra: Ollama API key"},
        {AIProviderID::lmStudio, "Tavra: LM Studio API key"},
        {AIProviderID::orvelCloud, "Tavra: Tavra Cloud API key"},
    };
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainAIKeyStore store(std::string(service), keychain);
    for (const Case& c : cases) {
        EXPECT_EQ(KeychainAIKeyStore::label(c.id), c.label);
        ASSERT_TRUE(store.setAPIKey("k-" + std::string(rawValue(c.id)), c.id).has_value());
        // One item per provider: the account is the raw value.
        EXPECT_EQ(keychain->label(service, rawValue(c.id)), c.label);
        const auto stored = keychain->read(service, rawValue(c.id));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(asText(*stored), "k-" + std::string(rawValue(c.id)));
    }
    EXPECT_EQ(keychain->itemCount(), std::size(cases));
}

TEST(KeychainAIKeyStore, StoresTrimmedReplacesAndRemoves) {
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainAIKeyStore store(std::string(service), keychain);
    using Key = std::optional<std::string_view>;
    struct Step {
        Key set;
        std::optional<std::string> reads;
    };
    const Step steps[] = {
        {"  sk-first \n", "sk-first"},
        {"sk-second", "sk-second"},
        {"\t\n ", std::nullopt}, // blank removes
        {std::nullopt, std::nullopt}, // removing what is gone succeeds
        {"sk-third", "sk-third"},
        {"", std::nullopt},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(store.setAPIKey(step.set, AIProviderID::anthropic).has_value());
        EXPECT_EQ(store.apiKey(AIProviderID::anthropic), step.reads);
        EXPECT_EQ(store.lookup(AIProviderID::anthropic), found(step.reads));
        EXPECT_LE(keychain->itemCount(), 1u);
    }
}

TEST(KeychainAIKeyStore, ALockedKeyringIsNotAMissingKey) {
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainAIKeyStore store(std::string(service), keychain);
    ASSERT_TRUE(store.setAPIKey("sk-kept", AIProviderID::openAI).has_value());
    keychain->setAvailable(false);

    EXPECT_EQ(store.apiKey(AIProviderID::openAI), std::nullopt); // the soft reader
    const auto lookedUp = store.lookup(AIProviderID::openAI);
    ASSERT_FALSE(lookedUp.has_value());
    EXPECT_EQ(lookedUp.error().status(), -25291);
    EXPECT_EQ(store.setAPIKey("sk-new", AIProviderID::openAI), std::unexpected(AIKeyStoreError(KeychainError::unavailable)));
    EXPECT_EQ(store.setAPIKey(std::nullopt, AIProviderID::openAI),
              std::unexpected(AIKeyStoreError(KeychainError::unavailable)));

    keychain->setAvailable(true);
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-kept"); // nothing was lost
}

TEST(KeychainAIKeyStore, EmptyOrPaddedItemsStoredByOthers) {
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainAIKeyStore store(std::string(service), keychain);
    ASSERT_TRUE(keychain->add(service, "gemini", "by hand", Bytes()).has_value());
    EXPECT_EQ(store.lookup(AIProviderID::gemini), found(std::nullopt));
    ASSERT_TRUE(keychain->add(service, "openRouter", "by hand", asBytes("sk-or\n")).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::openRouter), "sk-or");
    // Storing over a hand-made item updates it in place.
    ASSERT_TRUE(store.setAPIKey("sk-mine", AIProviderID::gemini).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::gemini), "sk-mine");
    EXPECT_EQ(keychain->itemCount(), 2u);
}

TEST(KeychainAIKeyStore, ServicesAreApart) {
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainAIKeyStore app("com.velmorecraft.tavra.ai", keychain);
    KeychainAIKeyStore selfTest("com.velmorecraft.tavra.ai.selftest", keychain);
    ASSERT_TRUE(app.setAPIKey("sk-app", AIProviderID::openAI).has_value());
    EXPECT_EQ(selfTest.apiKey(AIProviderID::openAI), std::nullopt);
    ASSERT_TRUE(selfTest.setAPIKey("sk-test", AIProviderID::openAI).has_value());
    ASSERT_TRUE(selfTest.setAPIKey(std::nullopt, AIProviderID::openAI).has_value());
    EXPECT_EQ(app.apiKey(AIProviderID::openAI), "sk-app");
}

TEST(InMemoryAIKeyStore, KeepsTrimmedKeysAndForgetsBlankOnes) {
    InMemoryAIKeyStore store({{AIProviderID::gemini, "g-key"}});
    EXPECT_EQ(store.apiKey(AIProviderID::gemini), "g-key");
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), std::nullopt);
    EXPECT_TRUE(store.setAPIKey("  o-key\n", AIProviderID::openAI).has_value());
    EXPECT_EQ(store.lookup(AIProviderID::openAI), found("o-key"));
    EXPECT_TRUE(store.setAPIKey(" ", AIProviderID::gemini).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::gemini), std::nullopt);
    EXPECT_TRUE(store.setAPIKey(std::nullopt, AIProviderID::openAI).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), std::nullopt);
}

TEST(InMemoryAIKeyStore, SharedBetweenEightThreads) {
    InMemoryAIKeyStore store;
    constexpr int threads = 8;
    constexpr int rounds = 2'000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&store, t] {
            const AIProviderID own = allAIProviderIDs[static_cast<std::size_t>(t)];
            const std::string key = "key-" + std::to_string(t);
            for (int i = 0; i < rounds; ++i) {
                (void)store.setAPIKey(i % 3 == 2 ? std::optional<std::string_view>() : std::optional<std::string_view>(key), own);
                const auto read = store.apiKey(own);
                // Only this thread writes its provider: it reads back what it wrote last.
                EXPECT_EQ(read, i % 3 == 2 ? std::nullopt : std::optional(key));
                (void)store.apiKey(allAIProviderIDs[static_cast<std::size_t>((t + 1) % threads)]);
            }
            (void)store.setAPIKey(key, own);
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(store.apiKey(allAIProviderIDs[static_cast<std::size_t>(t)]), "key-" + std::to_string(t));
    }
}

} // namespace
} // namespace orvel
