// `tavra --keychain-selftest` against the real keyring of scripts/x11-session.sh.

#include "TavraProcess.h"

#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "OrvelServices/AI/KeychainProbe.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::runTavra;
using test::TavraHome;

class KeychainSelftest : public test::RealKeyringTest {
protected:
    // A listing that fails records a test failure here and then counts as 0, so a caller expecting
    // 0 still ends up red.
    std::size_t itemsLeft() {
        auto entries = SecretServiceKeychain().entries(KeychainProbe::service);
        EXPECT_TRUE(entries);
        return entries ? entries->size() : 0;
    }
    TavraHome home;
};

TEST_F(KeychainSelftest, RoundTripsAndLeavesNothingInItsService) {
    // Without a scratch folder ORVEL_DATA_DIR stays unset, and no display is passed on; the
    // session bus address is, since the Secret Service is reached over that bus.
    const auto run = runTavra({"--keychain-selftest"}, home.environment(std::nullopt));
    EXPECT_EQ(run.out, "keychain ok: saved, read back, removed\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(itemsLeft(), 0u);
}

TEST_F(KeychainSelftest, ALockedKeyringIsAFailure) {
    ASSERT_TRUE(keyring.lock());
    // Set only once lock() has succeeded, because a failed ASSERT_TRUE leaves the test body before
    // this line.
    locked = true;
    const auto run = runTavra({"--keychain-selftest"}, home.environment(std::nullopt));
    EXPECT_EQ(run.out,
              "keychain error -25291: The keyring is unavailable: it is locked, or no Secret Service is running.\n");
    EXPECT_EQ(run.status, 1);
}

} // namespace
} // namespace orvel
