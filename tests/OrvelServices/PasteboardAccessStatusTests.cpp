/*
 * Checks how each clipboard access state is worded, what it permits, and what the banner and the
 * settings group show for it. The tables pair a state with its expected texts and flags, so a
 * change of wording or of a rule has to be made here too. PasteboardAccessStatus holds the current
 * state and signals when it changes; the group reads it live and binds a switch that is stored
 * through Preferences. The tests that need signals or settings create the application first and
 * keep the settings in a temporary folder.
 */
#include "EventLoop.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/Access/AccessBanner.h"
#include "OrvelServices/Access/AccessWords.h"
#include "OrvelServices/Access/ClipboardAccessGroup.h"
#include "OrvelServices/Access/PasteboardAccessProbe.h"
#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelStore/StoreTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using Indicator = ClipboardAccessGroup::Indicator;

// The states as the capture module reports them, with the words a window shows for each.
TEST(PasteboardAccess, EveryStateWithItsTextsAndConsequences) {
    // Capture has two columns because permitsCapture takes a second argument, the user's switch
    // for capturing even when the system asks. Only askEachTime gives a different answer for it:
    // true captures, false does not.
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
         "If the system asks whether Tavra can paste from other apps, choose Allow. Then set Tavra to Allow "
         "in "
         "Privacy "
         "& Security so it doesn\xE2\x80\x99t ask again.",
         true, true, true, false},
        {PasteboardAccess::askEachTime, "askEachTime", "Asks every time",
         "The system asks every time Tavra reads a new copy, so Tavra has stopped saving copies. Set Tavra "
         "to "
         "Allow in "
         "Privacy & Security.",
         false, true, false, true},
        {PasteboardAccess::allowed, "allowed", "Allowed", canSee, true, true, true, false},
        {PasteboardAccess::denied, "denied", "Denied",
         "The system blocks Tavra from reading the clipboard, so new copies aren\xE2\x80\x99t saved. Set "
         "Tavra to "
         "Allow "
         "in Privacy & Security.",
         false, false, false, true},
    };
    // A new state without a row here stops the test before the loop, which pairs rows and states
    // by index.
    ASSERT_EQ(std::size(cases), allPasteboardAccesses.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allPasteboardAccesses[i], c.access); // declaration order
        EXPECT_EQ(rawValue(c.access), c.raw);
        // The raw value must lead back to the same state, so no two states may share one.
        EXPECT_EQ(pasteboardAccessFromRaw(c.raw), c.access);
        EXPECT_EQ(AccessWords::title(c.access).toStdString(), c.title);
        EXPECT_EQ(AccessWords::explanation(c.access).toStdString(), c.explanation);
        EXPECT_EQ(permitsQuietRead(c.access), c.quietRead);
        EXPECT_EQ(permitsCapture(c.access, true), c.captureWhenAsking);
        EXPECT_EQ(permitsCapture(c.access, false), c.captureWhenNotAsking);
        EXPECT_EQ(needsAttention(c.access), c.attention);
        // The two are opposites: a state either lets the clipboard be read without a prompt or
        // asks for the user's attention, with nothing in between.
        EXPECT_NE(permitsQuietRead(c.access), needsAttention(c.access));
    }
}

TEST(PasteboardAccessStatus, TellsObserversOnlyOfRealChanges) {
    test::ensureApplication();
    PasteboardAccessStatus status;
    EXPECT_EQ(status.value(), PasteboardAccess::unrestricted);
    status.refresh(); // does nothing until wired

    int changes = 0;
    QObject::connect(&status, &PasteboardAccessStatus::valueChanged, [&] { ++changes; });
    // Assigning the value it already has must stay silent, or observers would redo their work for
    // nothing.
    status.setValue(PasteboardAccess::unrestricted);
    EXPECT_EQ(changes, 0);
    status.setValue(PasteboardAccess::denied);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(status.value(), PasteboardAccess::denied);

    int refreshes = 0;
    // Installing the callback neither runs it nor signals: changes stays at 1, and refreshes is 1
    // only after the explicit refresh() below.
    status.setRefresh([&] { ++refreshes; });
    EXPECT_EQ(changes, 1);
    status.refresh();
    EXPECT_EQ(refreshes, 1);
}

TEST(AccessBanner, NamesTheStateThatBlocksCapture) {
    struct Case {
        PasteboardAccess access;
        bool shown;
        std::string_view symbol;
        std::string_view title;
    };
    // For states that are not shown, symbol and title still return the askEachTime texts, so a
    // view has to ask isShown first and cannot tell from an empty title.
    constexpr Case cases[] = {
        {PasteboardAccess::denied, true, "hand.raised.slash.fill",
         "The system is blocking Tavra from the clipboard"},
        {PasteboardAccess::askEachTime, true, "exclamationmark.bubble.fill", "The system asks before every copy"},
        {PasteboardAccess::allowed, false, "exclamationmark.bubble.fill", "The system asks before every copy"},
        {PasteboardAccess::unrestricted, false, "exclamationmark.bubble.fill",
         "The system asks before every copy"},
    };
    for (const Case& c : cases) {
        const AccessBanner banner{c.access};
        EXPECT_EQ(AccessBanner::isShown(c.access), c.shown) << rawValue(c.access);
        EXPECT_EQ(banner.symbol(), c.symbol);
        EXPECT_EQ(banner.title(), c.title);
    }
    EXPECT_EQ(AccessBanner::message,
              "New copies aren\u2019t being saved. Set Tavra to Allow in Privacy & Security.");
    EXPECT_EQ(AccessBanner::fixButton, "Fix\u2026");
}

TEST(ClipboardAccessGroup, ShowsStateExplanationAndControlsPerState) {
    const std::string_view restricted = "The system lets you choose, per app, whether it can read the clipboard "
                                        "in the background. Tavra needs Allow.";
    const std::string_view unrestricted =
        "X11 lets every application read the clipboard, so Tavra needs no permission to save what you copy.";
    struct Case {
        PasteboardAccess access;
        std::string_view footer;
        Indicator indicator;
        std::string_view label;
        bool buttons;
        bool toggle;
        std::string_view explanationStart;
    };
    // The buttons appear in each state but unrestricted, where there is no system setting to open.
    // The toggle appears for askEachTime alone, the one state in which the capture switch changes
    // the outcome.
    const Case cases[] = {
        {PasteboardAccess::unrestricted, unrestricted, Indicator::success, "Allowed", false, false, "Tavra can see"},
        {PasteboardAccess::allowed, restricted, Indicator::success, "Allowed", true, false, "Tavra can see"},
        {PasteboardAccess::notAsked, restricted, Indicator::muted, "Not asked yet", true, false,
         "If the system asks"},
        {PasteboardAccess::askEachTime, restricted, Indicator::warning, "Asks every time", true, true,
         "The system asks every time"},
        {PasteboardAccess::denied, restricted, Indicator::warning, "Denied", true, false, "The system blocks"},
    };
    for (const Case& c : cases) {
        const auto content = ClipboardAccessGroup::content(c.access);
        EXPECT_EQ(content.footer, c.footer) << rawValue(c.access);
        EXPECT_EQ(content.indicator, c.indicator) << rawValue(c.access);
        EXPECT_EQ(content.stateLabel, c.label);
        // The start is enough to tell the texts apart; their full wording is checked with the
        // states above.
        EXPECT_TRUE(std::string_view(content.explanation).starts_with(c.explanationStart)) << content.explanation;
        EXPECT_EQ(content.showsButtons, c.buttons) << rawValue(c.access);
        // Only a system that restricts access has a setting whose state is worth a row.
        EXPECT_EQ(content.showsState, c.access != PasteboardAccess::unrestricted) << rawValue(c.access);
        EXPECT_EQ(content.showsToggle, c.toggle) << rawValue(c.access);
    }
    // Both states mean the same to the user, so only the footer and the controls may differ, not
    // the explanation.
    EXPECT_EQ(ClipboardAccessGroup::content(PasteboardAccess::unrestricted).explanation,
              ClipboardAccessGroup::content(PasteboardAccess::allowed).explanation);
}

TEST(ClipboardAccessGroup, RefreshesOnAppearingAndBindsTheCaptureSwitch) {
    test::ensureApplication();
    test::TempFolder config;
    // The variable has to be set before UserDefaults is built, so that the settings land in the
    // temporary folder and not in the user's own. Destruction runs in reverse: the settings go
    // first, then the variable is put back, then the folder goes.
    test::ScopedEnv home("XDG_CONFIG_HOME", config.path().string());
    UserDefaults defaults;
    Preferences prefs(defaults);
    PasteboardAccessStatus status;
    int refreshes = 0;
    status.setRefresh([&] { ++refreshes; });
    // This is the state in which the group offers the switch that the test operates.
    status.setValue(PasteboardAccess::askEachTime);

    ClipboardAccessGroup group(status, prefs);
    group.appeared();
    group.checkAgain();
    // One refresh came from appearing and one from checking again; building the group and setting
    // the value added none.
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(group.content().showsToggle);
    EXPECT_FALSE(group.captureAnyway());
    group.setCaptureAnyway(true);
    EXPECT_TRUE(prefs.captureWhenPasteboardAsks());
    // A newly built UserDefaults finds the value, so the switch was written through and is not
    // just held by prefs.
    const auto written = UserDefaults().object("captureWhenPasteboardAsks");
    // This only checks that a boolean is stored, so that the dereference below is valid. Its value
    // is checked next.
    ASSERT_TRUE(written && written->boolean());
    EXPECT_TRUE(*written->boolean());

    // The group was built before this change, so the new content shows that it reads the status
    // each time and keeps no copy.
    status.setValue(PasteboardAccess::denied);
    EXPECT_FALSE(group.content().showsToggle);
    EXPECT_EQ(group.content().stateLabel, "Denied");
}

// The report is one line put together from the raw value, the title and the explanation:
// "unrestricted", then "Allowed", then the sentence for that state.
TEST(PasteboardAccessProbe, ReportsTheSystemStateNotTheOverride) {
    // The override feeds the monitor and the views only; Linux itself never restricts.
    EXPECT_EQ(
        PasteboardAccessProbe::report(),
        "unrestricted: Allowed. Tavra can see what you copy. Nothing else can change that without you.");
}

} // namespace
} // namespace orvel
