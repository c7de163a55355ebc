// The key store over the real keyring: gnome-keyring in the private D-Bus session that
// scripts/x11-session.sh starts. Run with: bash scripts/x11-session.sh ctest -L keyring
#include "OrvelAI/Keys/KeychainAIKeyStore.h"
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using Lookup = std::expected<std::optional<std::string>, AIKeyStoreError>;
Lookup found(std::optional<std::string> key) { return Lookup(std::move(key)); }

// How many items the keyring holds for a service and account, locked ones included.
std::size_t itemCount(const std::string& service, std::string_view account) {
    const std::string listing =
        test::run("secret-tool search --all service " + service + " account " + std::string(account) + " 2>&1");
    std::size_t count = 0;
    for (std::size_t at = listing.find("\n["); at != std::string::npos; at = listing.find("\n[", at + 1)) {
        ++count;
    }
    return count + (listing.rfind("[", 0) == 0 ? 1 : 0);
}

class RealKeyringKeyStore : public test::RealKeyringTest {
protected:
    void TearDown() override {
        RealKeyringTest::TearDown();
        for (AIProviderID id : allAIProviderIDs) {
            (void)store.setAPIKey(std::nullopt, id);
            (void)other.setAPIKey(std::nullopt, id);
        }
    }

    std::shared_ptr<Keychain> keychain = std::make_shared<SecretServiceKeychain>();
    const std::string service = test::uniqueService();
    KeychainAIKeyStore store{service, keychain};
    KeychainAIKeyStore other{service + ".selftest", keychain};
};

TEST_F(RealKeyringKeyStore, TrimmedRoundTripWithItsLabel) {
    ASSERT_TRUE(store.setAPIKey("  sk-ant-123 \n", AIProviderID::anthropic).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::anthropic), "sk-ant-123");
    EXPECT_EQ(store.lookup(AIProviderID::anthropic), found("sk-ant-123"));
    const std::string listing = test::run("secret-tool search --all service " + service + " account anthropic 2>&1");
    EXPECT_NE(listing.find("label = Tavra: Anthropic API key"), std::string::npos) << listing;
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), std::nullopt); // other providers are other items
}

TEST_F(RealKeyringKeyStore, ReplacingKeepsOneItem) {
    ASSERT_TRUE(store.setAPIKey("first", AIProviderID::openAI).has_value());
    ASSERT_TRUE(store.setAPIKey("second", AIProviderID::openAI).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "second");
    EXPECT_EQ(itemCount(service, "openAI"), 1u);
}

TEST_F(RealKeyringKeyStore, RemovingTwiceSucceeds) {
    ASSERT_TRUE(store.setAPIKey("sk-gem", AIProviderID::gemini).has_value());
    EXPECT_TRUE(store.setAPIKey(std::nullopt, AIProviderID::gemini).has_value());
    EXPECT_TRUE(store.setAPIKey("   ", AIProviderID::gemini).has_value());
    EXPECT_EQ(store.lookup(AIProviderID::gemini), found(std::nullopt));
    EXPECT_EQ(itemCount(service, "gemini"), 0u);
}

TEST_F(RealKeyringKeyStore, AnEmptyItemReadsAbsent) {
    ASSERT_TRUE(keychain->add(service, "openRouter", "empty", Bytes()).has_value());
    EXPECT_EQ(store.lookup(AIProviderID::openRouter), found(std::nullopt));
    EXPECT_EQ(store.apiKey(AIProviderID::openRouter), std::nullopt);
}

// What the README tells users to do until the settings pane can store keys.
TEST_F(RealKeyringKeyStore, AKeyStoredBySecretToolIsFound) {
    test::run("secret-tool store --label='Tavra: OpenAI API key' service " + service + " account openAI",
              "sk-by-hand\n");
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-by-hand");
    ASSERT_TRUE(store.setAPIKey("sk-replaced", AIProviderID::openAI).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-replaced");
    EXPECT_EQ(itemCount(service, "openAI"), 1u);
}

TEST_F(RealKeyringKeyStore, TwoServicesStayApart) {
    ASSERT_TRUE(store.setAPIKey("sk-app", AIProviderID::openAI).has_value());
    EXPECT_EQ(other.apiKey(AIProviderID::openAI), std::nullopt);
    ASSERT_TRUE(other.setAPIKey("sk-selftest", AIProviderID::openAI).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-app");
    ASSERT_TRUE(other.setAPIKey(std::nullopt, AIProviderID::openAI).has_value());
    EXPECT_EQ(store.apiKey(AIProviderID::openAI), "sk-app");
}

TEST_F(RealKeyringKeyStore, ALockedKeyringIsUnavailableWithoutAPrompt) {
    ASSERT_TRUE(store.setAPIKey("sk-kept", AIProviderID::anthropic).has_value());
    ASSERT_TRUE(keyring.lock());
    locked = true;

    const AIKeyStoreError unavailable(KeychainError::unavailable);
    EXPECT_EQ(store.lookup(AIProviderID::anthropic), std::unexpected(unavailable));
    EXPECT_EQ(store.lookup(AIProviderID::gemini), std::unexpected(unavailable)); // not "no key"
    EXPECT_EQ(store.apiKey(AIProviderID::anthropic), std::nullopt);
    EXPECT_EQ(store.setAPIKey("sk-new", AIProviderID::anthropic), std::unexpected(unavailable));
    EXPECT_EQ(store.setAPIKey("sk-new", AIProviderID::gemini), std::unexpected(unavailable));
    EXPECT_EQ(store.setAPIKey(std::nullopt, AIProviderID::anthropic), std::unexpected(unavailable));
    EXPECT_EQ(store.lookup(AIProviderID::anthropic).error().status(), -25291);

    ASSERT_TRUE(keyring.unlock());
    locked = false;
    EXPECT_EQ(store.apiKey(AIProviderID::anthropic), "sk-kept");
    EXPECT_EQ(store.apiKey(AIProviderID::gemini), std::nullopt);
}

} // namespace
} // namespace orvel
