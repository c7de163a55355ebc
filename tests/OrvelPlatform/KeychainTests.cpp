/*
 * Holds the in-memory keychain to the shared scenario and to its own bookkeeping, and checks how
 * the Secret Service keychain fails when no bus can be reached.
 */
#include "KeychainScenario.h"

#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvel {
namespace {

// Turns a result into its error, with std::nullopt for success, so results with different value
// types compare the same way.
template <typename T> std::optional<KeychainError> errorOf(const std::expected<T, KeychainError>& result) {
    return result ? std::nullopt : std::optional(result.error());
}

TEST(MemoryKeychain, FollowsTheKeychainSemantics) {
    MemoryKeychain keychain;
    // Passing the callback makes the scenario's unavailable steps run instead of being skipped.
    // The scenario removes both accounts it adds, so no item may remain.
    test::runKeychainScenario(keychain, "com.velmorecraft.tavra.lock",
                              [&](bool available) { keychain.setAvailable(available); });
    EXPECT_EQ(keychain.itemCount(), 0u);
}

TEST(MemoryKeychain, KeepsLabelsAndCountsCalls) {
    MemoryKeychain keychain;
    EXPECT_EQ(keychain.callCount(), 0u);
    ASSERT_TRUE(keychain.add("s", "a", "Tavra locked clips key", asBytes("k")));
    EXPECT_EQ(keychain.label("s", "a"), "Tavra locked clips key");
    EXPECT_EQ(keychain.label("s", "b"), std::nullopt);
    keychain.setAvailable(false);
    EXPECT_FALSE(keychain.read("s", "a"));
    // The add and the refused read make two: a failed call counts, while label() and
    // setAvailable() do not.
    EXPECT_EQ(keychain.callCount(), 2u);
}

// No session bus at all: every call is "unavailable", never "not found".
TEST(SecretServiceKeychain, WithoutASecretServiceEveryCallIsUnavailable) {
    // The address is set before the keychain is constructed, so it applies however early the
    // keychain connects.
    const std::string nowhere = "unix:path=/nonexistent/tavra-test-bus-" + std::to_string(::getpid());
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nowhere);
    SecretServiceKeychain keychain;
    const std::string service = "com.velmorecraft.tavra.test";
    EXPECT_EQ(errorOf(keychain.read(service, "a")), KeychainError::unavailable);
    EXPECT_EQ(errorOf(keychain.add(service, "a", "label", asBytes("x"))), KeychainError::unavailable);
    EXPECT_EQ(errorOf(keychain.update(service, "a", asBytes("x"))), KeychainError::unavailable);
    EXPECT_EQ(errorOf(keychain.remove(service, "a")), KeychainError::unavailable);
}

} // namespace
} // namespace orvel
