// The real keyring: gnome-keyring in the private D-Bus session that
// scripts/x11-session.sh starts. Run with: bash scripts/x11-session.sh ctest -L keyring
#include "KeychainScenario.h"

#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

template <typename T> std::optional<KeychainError> errorOf(const std::expected<T, KeychainError>& result) {
    return result ? std::nullopt : std::optional(result.error());
}

using test::run;
using test::uniqueService;

class RealKeyring : public test::RealKeyringTest {
protected:
    void TearDown() override {
        RealKeyringTest::TearDown();
        for (const char* account : {"a", "b", "c", "key"}) {
            (void)keychain.remove(service, account);
        }
    }

    SecretServiceKeychain keychain;
    const std::string service = uniqueService();
};

TEST_F(RealKeyring, FollowsTheKeychainSemanticsIncludingALockedKeyring) {
    test::runKeychainScenario(keychain, service, [&](bool available) {
        ASSERT_TRUE(available ? keyring.unlock() : keyring.lock());
        locked = !available;
    });
}

TEST_F(RealKeyring, KeepsBinaryKeysAndTheLabel) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i * 37); // starts with 0x00, holds 0xff-range bytes
    }
    ASSERT_TRUE(keychain.add(service, "key", "Tavra locked clips key", key));
    const auto read = keychain.read(service, "key");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, key);

    const std::string listing = run("secret-tool search --all service " + service + " account key 2>&1");
    EXPECT_NE(listing.find("label = Tavra locked clips key"), std::string::npos) << listing;

    ASSERT_TRUE(keychain.update(service, "key", Bytes{}));
    EXPECT_EQ(keychain.read(service, "key"), Bytes{});
}

// Items stored by other tools carry no schema name and are still found, and add
// never replaces them.
TEST_F(RealKeyring, FindsItemsStoredByOtherTools) {
    run("secret-tool store --label=other service " + service + " account a", "stored elsewhere");
    const auto read = keychain.read(service, "a");
    ASSERT_TRUE(read.has_value()) << message(read.error());
    EXPECT_EQ(asText(*read), "stored elsewhere");
    EXPECT_EQ(errorOf(keychain.add(service, "a", "label", asBytes("mine"))), KeychainError::duplicateItem);
    EXPECT_EQ(asText(*keychain.read(service, "a")), "stored elsewhere");
}

// Names reach the Secret Service as C strings: one with a NUL must not reach the item whose
// name is its part before the NUL.
TEST_F(RealKeyring, ANameWithANulReachesNoOtherItem) {
    ASSERT_TRUE(keychain.add(service, "a", "label", asBytes("for a")));
    const std::string cut("a\0b", 3);
    EXPECT_EQ(errorOf(keychain.read(service, cut)), KeychainError::failed);
    EXPECT_EQ(errorOf(keychain.update(service, cut, asBytes("changed"))), KeychainError::failed);
    EXPECT_EQ(errorOf(keychain.remove(service, cut)), KeychainError::failed);
    EXPECT_EQ(errorOf(keychain.add(service + std::string(1, '\0'), "a", "label", asBytes("x"))),
              KeychainError::failed);
    EXPECT_EQ(asText(keychain.read(service, "a").value()), "for a");
}

} // namespace
} // namespace orvel
