// Keyring items of the older build move to the current services, in the real keyring of
// scripts/x11-session.sh: bash scripts/x11-session.sh ctest -L keyring
#include "support/TestKeyring.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "OrvelUI/App/LegacyMigration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace orvel {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Each test puts items under a made-up old service, calls move(), then looks at both services and
// at the captured log lines. Service names are new for each test, so tests sharing the one keyring
// don't meet each other's items.
class KeyringMigration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inTestSession()) {
            GTEST_SKIP() << "needs the keyring of scripts/x11-session.sh";
        }
        ASSERT_TRUE(keyring.found());
        std::random_device random;
        // The process id and a random number keep runs that use the keyring at the same time
        // apart.
        const std::string unique = std::to_string(::getpid()) + "." + std::to_string(random());
        oldService = "app.orvel.test." + unique;
        newService = "com.velmorecraft.tavra.test." + unique;
        previousSink = setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            const std::lock_guard lock(logMutex);
            // Kept as "level category: message", the form in which the tests compare whole lines.
            // The lock pairs with the one in logLines(), which copies the list out.
            logged.push_back(std::string(rawValue(level)) + " " + std::string(category) + ": " + std::string(message));
        });
    }
    void TearDown() override {
        // A test that stopped while the keyring was locked leaves `locked` set. The keyring is
        // opened again before the removals below, and so that the next test finds it open.
        if (locked) {
            EXPECT_TRUE(keyring.unlock());
        }
        setLogSink(previousSink);
        // These are the accounts the tests add. A test that uses another one must add it here, or
        // its item stays in the keyring. Results are ignored because a test leaves just some of
        // these items behind.
        for (const char* account : {"key", "openai", "anthropic"}) {
            (void)keychain.remove(oldService, account);
            (void)keychain.remove(newService, account);
        }
    }

    // Gives the number of old items that were settled: moved, or dropped because an equal one was
    // already there.
    std::int64_t move() {
        return LegacyMigration::moveKeychainItems(
            keychain, [this](std::string_view service) { return keychain.entries(service); }, oldService, newService);
    }
    std::optional<Bytes> secret(const std::string& service, std::string_view account) {
        auto read = keychain.read(service, account);
        // Any read error becomes an empty optional, so comparing with the expected bytes simply
        // fails. Tests that care which error it was call read() themselves.
        return read ? std::optional(*read) : std::nullopt;
    }
    std::vector<std::string> logLines() {
        const std::lock_guard lock(logMutex);
        return logged;
    }

    test::DefaultKeyring keyring;
    SecretServiceKeychain keychain;
    std::string oldService;
    std::string newService;
    bool locked = false;
    LogSink previousSink;
    std::mutex logMutex;
    std::vector<std::string> logged;
};

TEST_F(KeyringMigration, MovesEachItemWithItsLabel) {
    ASSERT_TRUE(keychain.add(oldService, "key", "Tavra locked clips key", bytesOf("lock key bytes")));
    ASSERT_TRUE(keychain.add(oldService, "openai", "", bytesOf("sk-one")));
    const auto listed = keychain.entries(oldService);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);

    EXPECT_EQ(move(), 2);
    EXPECT_EQ(secret(newService, "key"), bytesOf("lock key bytes"));
    EXPECT_EQ(secret(newService, "openai"), bytesOf("sk-one"));
    EXPECT_EQ(keychain.read(oldService, "key").error(), KeychainError::notFound);
    const auto moved = keychain.entries(newService).value();
    for (const KeychainEntry& entry : moved) {
        // The label travels with the secret, and an empty label stays empty rather than getting a
        // default.
        EXPECT_EQ(entry.label, entry.account == "key" ? "Tavra locked clips key" : "");
        EXPECT_FALSE(entry.locked);
    }
    EXPECT_EQ(move(), 0) << "nothing is left to move";
}

TEST_F(KeyringMigration, AnEqualItemUnderTheNewServiceOnlyLetsTheOldGo) {
    ASSERT_TRUE(keychain.add(oldService, "key", "old", bytesOf("same key")));
    ASSERT_TRUE(keychain.add(newService, "key", "new", bytesOf("same key")));
    // Counts as one item although the new service already had the secret. The label "new" checked
    // below shows that the existing item wasn't overwritten by the old one.
    EXPECT_EQ(move(), 1);
    EXPECT_EQ(keychain.read(oldService, "key").error(), KeychainError::notFound);
    EXPECT_EQ(secret(newService, "key"), bytesOf("same key"));
    EXPECT_EQ(keychain.entries(newService).value().at(0).label, "new");
}

TEST_F(KeyringMigration, ADifferentItemUnderTheNewServiceIsNeverReplaced) {
    // Losing the current lock key would lose every locked clip.
    ASSERT_TRUE(keychain.add(oldService, "key", "old", bytesOf("old key")));
    ASSERT_TRUE(keychain.add(newService, "key", "new", bytesOf("current key")));
    // Same account but different bytes: nothing counts as moved, and both secrets must still be
    // readable afterwards.
    EXPECT_EQ(move(), 0);
    EXPECT_EQ(secret(newService, "key"), bytesOf("current key"));
    EXPECT_EQ(secret(oldService, "key"), bytesOf("old key"));
    const auto lines = logLines();
    // Exactly one matching line, so the conflict is reported and not repeated within a run.
    EXPECT_EQ(std::ranges::count(lines, "error migration: couldn't move " + oldService + "/key: duplicateItem"), 1)
        << ::testing::PrintToString(lines);
}

TEST_F(KeyringMigration, ALockedKeyringIsLeftAloneUntilItIsOpen) {
    ASSERT_TRUE(keychain.add(oldService, "anthropic", "", bytesOf("sk-two")));
    ASSERT_TRUE(keyring.lock());
    // Set only once the lock has succeeded, so that TearDown() opens the keyring even if a check
    // below ends the test early.
    locked = true;
    // Listed but locked: kept without asking anyone to unlock.
    EXPECT_EQ(move(), 0);
    const auto lines = logLines();
    EXPECT_NE(std::ranges::find(lines, "notice migration: kept " + oldService + "/anthropic: not readable yet"),
              lines.end())
        << ::testing::PrintToString(lines);
    // Opened before the secrets are compared, since a locked item can't be read. The two checks
    // that follow show that the first move() neither took the old item nor wrote a new one.
    ASSERT_TRUE(keyring.unlock());
    locked = false;
    EXPECT_EQ(secret(oldService, "anthropic"), bytesOf("sk-two"));
    EXPECT_EQ(keychain.read(newService, "anthropic").error(), KeychainError::notFound);

    EXPECT_EQ(move(), 1) << "the next start moves it";
    EXPECT_EQ(secret(newService, "anthropic"), bytesOf("sk-two"));
}

} // namespace
} // namespace orvel
