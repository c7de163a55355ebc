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

TEST(PasteboardAccess, EveryStateWithItsTextsAndConsequences) {
    struct Case {
        PasteboardAccess access;
        std::string_view raw;
        std::string_view title;
        std::string_view explanation;
        bool quietRead;
        bool captureWhenAsking;
        bool captureWhenNotAsking;
        bool attention;
    };
    constexpr std::string_view canSee =
        "Tavra can see what you copy. Nothing else can change that without you.";
    const Case cases[] = {
        {PasteboardAccess::unrestricted, "unrestricted", "Allowed", canSee, true, true, true, false},
        {PasteboardAccess::notAsked, "notAsked", "Not asked yet",
         "If the system asks whether Tavra can paste from other apps, choose Allow. Then set Tavra to Allow in "
         "Privacy "
         "& Security so it doesn\xE2\x80\x99t ask again.",
         true, true, true, false},
        {PasteboardAccess::askEachTime, "askEachTime", "Asks every time",
         "The system asks every time Tavra reads a new copy, so Tavra has stopped saving copies. Set Tavra to "
         "Allow in "
         "Privacy & Security.",
         false, true, false, true},
        {PasteboardAccess::allowed, "allowed", "Allowed", canSee, true, true, true, false},
        {PasteboardAccess::denied, "denied", "Denied",
         "The system blocks Tavra from reading the clipboard, so new copies aren\xE2\x80\x99t saved. Set Tavra to "
         "Allow "
         "in Privacy & Security.",
         false, false, false, true},
    };
    ASSERT_EQ(std::size(cases), allPasteboardAccesses.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allPasteboardAccesses[i], c.access); // declaration order
        EXPECT_EQ(rawValue(c.access), c.raw);
        EXPECT_EQ(pasteboardAccessFromRaw(c.raw), c.access);
        EXPECT_EQ(title(c.access), c.title);
        EXPECT_EQ(explanation(c.access), c.explanation);
        EXPECT_EQ(permitsQuietRead(c.access), c.quietRead);
        EXPECT_EQ(permitsCapture(c.access, true), c.captureWhenAsking);
        EXPECT_EQ(permitsCapture(c.access, false), c.captureWhenNotAsking);
        EXPECT_EQ(needsAttention(c.access), c.attention);
        EXPECT_NE(permitsQuietRead(c.access), needsAttention(c.access));
    }
}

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
        test::ScopedEnv env(PasteboardAccessProvider::overrideVariable, c.variable);
        // A system that always allows, so an override is visible.
        int systemCalls = 0;
        const PasteboardAccessProvider provider([&] {
            ++systemCalls;
            return PasteboardAccess::allowed;
        });
        EXPECT_EQ(provider.override(), c.override);
        EXPECT_EQ(provider(), c.override.value_or(PasteboardAccess::allowed));
        EXPECT_EQ(systemCalls, c.override ? 0 : 1);
    }
}

TEST(PasteboardAccessProvider, ReadsTheVariableOnceAndAsksTheSystemEachTime) {
    std::optional<test::ScopedEnv> env;
    env.emplace(PasteboardAccessProvider::overrideVariable, std::nullopt);
    PasteboardAccess system = PasteboardAccess::unrestricted;
    const PasteboardAccessProvider provider([&] { return system; });
    env.reset();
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
