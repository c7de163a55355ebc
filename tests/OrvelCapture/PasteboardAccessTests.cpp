/*
 * Checks how a pasteboard access state is obtained: from a raw string, from an integer behaviour
 * code, from the Linux system, and through a provider that an environment variable can override.
 * The provider reads the variable once, when it is constructed, and calls the system function on
 * each query if no valid override was found. The tests therefore set the variable before building
 * a provider, and use the number of system calls or a changing system state to see which path
 * answered.
 */
#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelCapture/PasteboardAccessProvider.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvel {
namespace {

// Matching is by exact text: a capital letter, a leading space or a trailing newline gives
// nullopt, not the nearest state.
TEST(PasteboardAccess, RawValuesAreExact) {
    for (std::string_view wrong : {"AskEachTime", "askeachtime", "", " denied", "denied\n", "granted"}) {
        EXPECT_EQ(pasteboardAccessFromRaw(wrong), std::nullopt) << wrong;
    }
}

TEST(PasteboardAccess, BehaviourValues) {
    EXPECT_EQ(pasteboardAccessFromBehavior(0), PasteboardAccess::notAsked);
    EXPECT_EQ(pasteboardAccessFromBehavior(1), PasteboardAccess::askEachTime);
    EXPECT_EQ(pasteboardAccessFromBehavior(2), PasteboardAccess::allowed);
    EXPECT_EQ(pasteboardAccessFromBehavior(3), PasteboardAccess::denied);
    // Codes outside 0 to 3 fall back to unrestricted, from 4 just past the last known one down to
    // the smallest 64-bit value.
    for (std::int64_t other : {std::int64_t{4}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_EQ(pasteboardAccessFromBehavior(other), PasteboardAccess::unrestricted) << other;
    }
}

TEST(PasteboardAccess, LinuxSystemIsUnrestricted) {
    EXPECT_EQ(systemPasteboardAccess(), PasteboardAccess::unrestricted);
}

TEST(PasteboardAccessProvider, OverrideTable) {
    struct Case {
        std::optional<std::string> variable;
        std::optional<PasteboardAccess> override;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"Denied", std::nullopt},
        {"denied ", std::nullopt},
        {"noAccess", std::nullopt},
        {"unrestricted", PasteboardAccess::unrestricted},
        {"notAsked", PasteboardAccess::notAsked},
        {"askEachTime", PasteboardAccess::askEachTime},
        {"allowed", PasteboardAccess::allowed},
        {"denied", PasteboardAccess::denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        // Must be set before the provider is constructed, because later changes to the variable
        // have no effect on it.
        test::ScopedEnv env(PasteboardAccessProvider::overrideVariable, c.variable);
        // A system that always allows, so an override is visible.
        int systemCalls = 0;
        const PasteboardAccessProvider provider([&] {
            ++systemCalls;
            return PasteboardAccess::allowed;
        });
        EXPECT_EQ(provider.override(), c.override);
        EXPECT_EQ(provider(), c.override.value_or(PasteboardAccess::allowed));
        // An unrecognised value such as "Denied" counts as no override, so the one provider() call
        // above reaches the system once. With "denied" the system is not asked.
        EXPECT_EQ(systemCalls, c.override ? 0 : 1);
    }
}

TEST(PasteboardAccessProvider, ReadsTheVariableOnceAndAsksTheSystemEachTime) {
    std::optional<test::ScopedEnv> env;
    env.emplace(PasteboardAccessProvider::overrideVariable, std::nullopt);
    PasteboardAccess system = PasteboardAccess::unrestricted;
    const PasteboardAccessProvider provider([&] { return system; });
    env.reset();
    // The provider already exists, so this value must not reach it; a provider that read the
    // variable on each query would answer denied below.
    test::ScopedEnv later(PasteboardAccessProvider::overrideVariable, "denied");
    EXPECT_EQ(provider(), PasteboardAccess::unrestricted);
    system = PasteboardAccess::askEachTime;
    EXPECT_EQ(provider(), PasteboardAccess::askEachTime);

    const PasteboardAccessProvider atLaunch;
    EXPECT_EQ(atLaunch.override(), PasteboardAccess::denied);
    EXPECT_EQ(atLaunch(), PasteboardAccess::denied);
}

} // namespace
} // namespace orvel
