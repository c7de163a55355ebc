/*
 * Runs a whole AppController on a fake desktop and a temporary folder, and checks it from launch
 * to quit. A test writes settings or stored clips first, then launches, waits until capture is
 * ready, and only then copies text to the probe's pasteboard or presses chords on its hot keys.
 * Results are read from the library, the probe's alerts and notices, or the hooks a test has set
 * on the controller. Capture and settings reactions run from the event loop, so the tests let it
 * turn before they look. The settings and the history live on disk, so a later controller or store
 * in the same test finds what an earlier one left.
 */
#include "AppTestSupport.h"

#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StoreTestSupport.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelUI/Shared/HUD.h"
#include "OrvelUI/Shared/ToastView.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelPlatform/Input/KeyCodes.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Keeps the library's order, which has the newest clip first.
std::vector<std::string> titlesIn(const ClipLibrary& library) {
    std::vector<std::string> titles;
    for (const ClipHeader& header : library.headers()) {
        titles.push_back(header.title);
    }
    return titles;
}

// Controllers are locals of the tests, so they are destroyed before the folder and the probe they
// work on.
class AppControllerTest : public ::testing::Test {
protected:
    std::filesystem::path data() const { return folder / "data"; }
    std::filesystem::path config() const { return folder / "config"; }

    // Builds the controller without launching it, so a test can still set hooks or occupy chords
    // that the launch should meet. The first argument is the program's name.
    std::unique_ptr<AppController> make(std::vector<std::string> arguments = {"tavra"}) {
        return std::make_unique<AppController>(test::fakeDesktop(data(), config(), probe, std::move(arguments)));
    }
    // Launches and waits until capture runs.
    std::unique_ptr<AppController> running() {
        // EXPECT and not ASSERT: GoogleTest's fatal assertions return without a value and so do
        // not compile in a function that returns one. After a failure the caller still gets the
        // controller.
        auto controller = make();
        EXPECT_TRUE(controller->launch());
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));
        return controller;
    }
    // Settings written before a launch, as an earlier run left them.
    void withSettings(const std::function<void(Preferences&)>& change) { test::writeSettings(config(), change); }
    // A clip stored by an earlier run; returns its id.
    std::int64_t storedClip(ClipStore& store, const std::string& text, double at) {
        // The clip is classified from its draft before it is inserted. A failed insert is reported
        // here and gives -1.
        ClipDraft draft;
        draft.items.push_back({{{"public.utf8-plain-text", Bytes(text.begin(), text.end())}}});
        draft.plainText = text;
        draft.capturedAt = Date{at};
        auto inserted = store.insert(draft, Classifier::classify(draft));
        EXPECT_TRUE(inserted);
        return inserted ? inserted->header.id : -1;
    }
    std::vector<std::string> storedTitles() {
        // Reads the history back from disk and not from a library in memory. The tests destroy
        // their controller before calling this.
        auto store = ClipStore::open(data());
        EXPECT_TRUE(store);
        std::vector<std::string> titles;
        const auto headers = (*store)->allHeaders();
        EXPECT_TRUE(headers);
        for (const ClipHeader& header : headers.value_or(std::vector<ClipHeader>{})) {
            titles.push_back(header.title);
        }
        return titles;
    }

    test::TempFolder folder;
    test::AppProbe probe;
};

// ---- Launch ----

TEST_F(AppControllerTest, AHistoryThatCannotBeOpenedAlertsBuildsNothingAndChangesNothing) {
    // Each case makes the data folder unusable in its own way; everything after prepare is the
    // same for both.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
    };
    const std::vector<Case> cases = {
        {"data folder is a file", [](const std::filesystem::path& data) { std::ofstream(data) << "not a folder"; }},
        {"database is not a database",
         [](const std::filesystem::path& data) {
             std::filesystem::create_directories(data);
             std::ofstream(data / ClipStore::databaseFileName) << std::string(4096, 'x');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a plain file where the second needs a folder, and the alerts of
        // both gather in one probe, so both are reset.
        std::filesystem::remove_all(data());
        probe.alerts.clear();
        c.prepare(data());
        // Records names and contents, so a rewritten file is noticed as well as an added or
        // removed one. The path may itself be a file, which a directory iterator cannot walk; it
        // then counts as a single entry with no name.
        auto listing = [&] {
            std::vector<std::pair<std::string, std::string>> entries;
            if (std::filesystem::is_regular_file(data())) {
                std::ifstream in(data());
                entries.emplace_back("", std::string(std::istreambuf_iterator<char>(in), {}));
                return entries;
            }
            for (const auto& entry : std::filesystem::recursive_directory_iterator(data())) {
                std::ifstream in(entry.path());
                entries.emplace_back(entry.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
            }
            return entries;
        };
        const auto before = listing();

        auto controller = make();
        EXPECT_FALSE(controller->launch());
        ASSERT_EQ(probe.alerts.size(), 1u);
        EXPECT_TRUE(probe.alerts[0].startsWith(QStringLiteral("Tavra couldn’t open its history | ")));
        // The alert must be longer than its title and separator, which means that some reason
        // follows them.
        EXPECT_GT(probe.alerts[0].size(), QStringLiteral("Tavra couldn’t open its history | ").size());
        EXPECT_EQ(controller->library(), nullptr);
        EXPECT_EQ(controller->monitor(), nullptr);
        EXPECT_EQ(controller->statusItem(), nullptr);
        EXPECT_TRUE(probe.hotKeys->registrations.empty());
        // The controller goes first, so that anything its destruction might write would show in
        // the second listing.
        controller.reset();
        EXPECT_EQ(listing(), before);
    }
}

TEST_F(AppControllerTest, CopiesAreCapturedOnceInOrderAndNothingFromBeforeTheHistoryLoaded) {
    auto controller = make();
    // Neither this copy nor the one made between launch and readiness may appear in the list at
    // the end.
    test::copyText(*probe.pasteboard, "copied before launch");
    ASSERT_TRUE(controller->launch());
    test::copyText(*probe.pasteboard, "copied while loading");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));

    // Each copy is awaited at the front before the next replaces it on the pasteboard, so the
    // order expected below is certain.
    for (const char* text : {"first", "second", "third"}) {
        test::copyText(*probe.pasteboard, text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->library()->headers().empty() &&
                                           controller->library()->headers().front().title == text; }, 5000))
            << text;
    }
    // Leaves time for a duplicate or an unwanted early copy to turn up before the exact list is
    // compared.
    QTest::qWait(100);
    EXPECT_EQ(titlesIn(*controller->library()), (std::vector<std::string>{"third", "second", "first"}));
}

// A large history: capture starts with the newest clips listed, and a copy made while the older
// ones still come in is kept, first, beside every one of them.
TEST_F(AppControllerTest, CaptureStartsWithTheNewestClipsWhileALargeHistoryStillLoads) {
    // One first page and three further ones, so that older clips are still to come when the newest
    // are listed.
    constexpr std::size_t count = ClipLibrary::newestPageSize + 3 * ClipLibrary::loadPageSize;
    {
        // Opening the store once creates the database that the side connection then fills.
        ASSERT_TRUE(ClipStore::open(data()));
        auto side = test::openSide(data() / "orvel.sqlite");
        const double now = Clock::system().now().secondsSinceReferenceDate;
        // One transaction for all rows; SQLite would otherwise commit every insert by itself.
        test::exec(*side, "BEGIN");
        // Each row is a second older than the one before: "earlier 0" was used 60 seconds ago,
        // "earlier 1" 61. The highest number is therefore the oldest clip.
        for (std::size_t i = 0; i < count; ++i) {
            test::insertClip(*side, {.title = "earlier " + std::to_string(i),
                                     .lastUsedAt = now - 60 - static_cast<double>(i)});
        }
        test::exec(*side, "COMMIT");
    }
    auto controller = make();
    // Stays empty if the prewarm never runs, and an empty optional equals no count.
    std::optional<std::size_t> listedAtCapture;
    // The prewarm runs as capture starts, which makes it the place to see how much was listed by
    // then.
    controller->panel.prewarm = [&] { listedAtCapture = controller->library()->headers().size(); };
    ASSERT_TRUE(controller->launch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));
    EXPECT_EQ(listedAtCapture, ClipLibrary::newestPageSize);

    test::copyText(*probe.pasteboard, "copied while older clips load");
    // Both conditions are needed: loading has to be over, and the total has to include the new
    // copy as well as every earlier clip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->library()->isLoading() &&
                                       controller->library()->headers().size() == count + 1; }, 10000));
    const auto titles = titlesIn(*controller->library());
    // The pages that arrived after the copy must have gone behind it, with their own order intact
    // from first to last.
    EXPECT_EQ(titles.front(), "copied while older clips load");
    EXPECT_EQ(titles[1], "earlier 0");
    EXPECT_EQ(titles.back(), "earlier " + std::to_string(count - 1));
}

// The windows are built once capture runs, so that building them never holds the first copies
// back; the start's deferred steps follow them, and the panel's prewarm comes last.
TEST_F(AppControllerTest, TheWindowsAreWiredOnceCaptureRunsThenTheDeferredStepsThenThePrewarm) {
    auto controller = make();
    std::vector<std::string> steps;
    controller->wireWindows = [&](AppController& wired) {
        EXPECT_EQ(&wired, controller.get());
        // Records the state at the moment of the call, so wiring too early would show as a
        // different step.
        steps.push_back(wired.isCaptureReady() ? "windows after capture" : "windows before capture");
    };
    controller->onCaptureRunning = [&] { steps.push_back("deferred steps"); };
    controller->panel.prewarm = [&] { steps.push_back("prewarm"); };
    ASSERT_TRUE(controller->launch());
    // The launch returns before any of these steps; they wait for the event loop.
    EXPECT_TRUE(steps.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));
    // Whoever sees capture ready can count on all three steps being done.
    EXPECT_EQ(steps, (std::vector<std::string>{"windows after capture", "deferred steps", "prewarm"}));

    // Capture works with the windows in place, and they are wired once only.
    test::copyText(*probe.pasteboard, "after the windows");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->library()->headers().empty() &&
                                             controller->library()->headers().front().title == "after the windows"; },
                                5000));
    EXPECT_EQ(std::ranges::count(steps, std::string("windows after capture")), 1);
}

TEST_F(AppControllerTest, NothingCopiedDuringAPauseIsCapturedNotEvenTheLastCopy) {
    auto controller = running();
    // Counts both directions: the pause and the resume below give one signal each, hence 2.
    QSignalSpy pauses(controller.get(), &AppController::pauseChanged);

    // Zero minutes means a pause without an end, so there is no end time to report.
    controller->pause(0);
    EXPECT_TRUE(controller->isPaused());
    EXPECT_FALSE(controller->pauseEnd()); // until resumed
    EXPECT_EQ(controller->bridgeStatus()["captureEnabled"], false);
    test::copyText(*probe.pasteboard, "during pause 1");
    test::copyText(*probe.pasteboard, "during pause 2");
    // Gives the monitor time to notice the copies while paused. The second is still on the
    // pasteboard at the resume, and the wait after that shows it is not picked up late.
    QTest::qWait(150);
    controller->resume();
    QTest::qWait(150);
    EXPECT_TRUE(controller->library()->headers().empty());

    test::copyText(*probe.pasteboard, "after pause");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->library()->headers().size() == 1; }, 5000));
    EXPECT_EQ(titlesIn(*controller->library()), std::vector<std::string>{"after pause"});
    EXPECT_EQ(controller->bridgeStatus()["captureEnabled"], true);
    EXPECT_EQ(pauses.count(), 2);

    // A timed pause ends by itself at its end.
    controller->pause(15);
    ASSERT_TRUE(controller->pauseEnd());
    // The argument is in minutes: 15 puts the end 900 seconds ahead, give or take 5 for the time
    // the test takes. Only the end time is compared; the pause is not waited out.
    EXPECT_NEAR(controller->pauseEnd()->secondsSinceReferenceDate - Clock::system().now().secondsSinceReferenceDate, 15 * 60, 5);
}

// ---- Settings ----

TEST_F(AppControllerTest, TwoObservedSettingsInOneTurnMakeOneReactionThatSeesBoth) {
    auto controller = running();
    QSignalSpy reactions(controller.get(), &AppController::preferencesApplied);
    Preferences& preferences = controller->preferences();

    // Both changes happen before the event loop turns again, so their reactions can be merged into
    // one.
    preferences.setRelockMinutes(2);
    preferences.setExcludedBundleIDs({"org.keepassxc.KeePassXC"});
    EXPECT_EQ(reactions.count(), 0); // queued, not run inside the change
    QTest::qWait(50);
    EXPECT_EQ(reactions.count(), 1);
    // The setting is in minutes and the locker counts seconds: 2 becomes 120.
    EXPECT_EQ(controller->locker().relockAfter(), 120);
    EXPECT_EQ(controller->monitor()->gate.excludedBundleIDs, std::set<std::string>{"org.keepassxc.KeePassXC"});

    // Settings read when needed trigger nothing.
    preferences.setTrashDays(3);
    preferences.setShowExcerpts(false);
    QTest::qWait(50);
    EXPECT_EQ(reactions.count(), 1);
}

TEST_F(AppControllerTest, ANewShortcutWorksAndTheOldOneIsFree) {
    auto controller = running();
    int shows = 0;
    // This hook only counts and never marks the panel visible, so the next press shows it again
    // instead of closing it.
    controller->panel.show = [&] { ++shows; };
    const Shortcut old = controller->preferences().shortcut();
    ASSERT_TRUE(probe.hotKeys->press(old.keyCode, old.modifiers));
    EXPECT_EQ(shows, 1);

    const Shortcut chosen{35, Shortcut::ctrl | Shortcut::alt, "Ctrl+Alt+P"};
    controller->preferences().setShortcut(chosen);
    // The new chord is registered by the queued reaction, not inside setShortcut.
    QTest::qWait(50);
    // A press returns false when nothing is registered for the chord, which shows that the old one
    // was released.
    EXPECT_FALSE(probe.hotKeys->press(old.keyCode, old.modifiers));
    EXPECT_TRUE(probe.hotKeys->press(chosen.keyCode, chosen.modifiers));
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(probe.hotKeys->registrations.size(), 2u); // the panel's and the Paste Stack's
}

TEST_F(AppControllerTest, ThePasteStackTakesCapturesAfterTheLibraryAndItsOwnWritesAreNoCopies) {
    auto controller = running();
    PasteStackController& stack = *controller->pasteStack();
    // Short delays let the stack advance and end within the test's waits.
    stack.advanceAfter = 20ms;
    stack.endAfter = 50ms;
    // Gives the stack a fixed window as the place to paste into, since no real one has the focus.
    stack.target = [] {
        RunningApplication focused;
        focused.window = 1;
        return std::optional(focused);
    };
    const auto titles = [&] {
        std::vector<std::string> all;
        for (const ClipHeader& header : controller->library()->headers()) {
            all.push_back(header.title);
        }
        return all;
    };

    // Ctrl+Super+C starts a collecting stack; each copy is stored and queued.
    ASSERT_TRUE(probe.hotKeys->press(AppController::keyCodeC, AppController::stackModifiers));
    ASSERT_TRUE(stack.isActive());
    test::copyText(*probe.pasteboard, "first copy");
    // Waits for the list and the queue together, as each copy has to reach both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles().size() == 1 && stack.queue().total() == 1; }, 5000));
    test::copyText(*probe.pasteboard, "second copy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles().size() == 2 && stack.queue().total() == 2; }, 5000));
    // The stack put the first copy back: that write is not a third clip.
    QTest::qWait(100);
    // The second copy was the last one made, yet the pasteboard holds the first: the stack hands
    // its entries out oldest first.
    EXPECT_EQ(probe.pasteboard->string(), "first copy");
    EXPECT_EQ(titles(), (std::vector<std::string>{"second copy", "first copy"}));
    // The chord is a toggle, so pressing it again ends the stack.
    ASSERT_TRUE(probe.hotKeys->press(AppController::keyCodeC, AppController::stackModifiers));
    EXPECT_FALSE(stack.isActive());

    // A stored clip pasted from a prepared stack moves to the front, as any paste does.
    const std::vector<ClipHeader> headers(controller->library()->headers().begin(), controller->library()->headers().end());
    stack.start(PasteStackController::entries({headers[1]}, *controller->library()));
    ASSERT_TRUE(stack.isActive());
    // While a stack is active, Ctrl+V is registered as a hot key. The single entry is used up by
    // this press, and the stack then ends by itself.
    ASSERT_TRUE(probe.hotKeys->press(KeyCodes::ansiV, KeyCodes::ctrlMask));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, 5000));
    EXPECT_EQ(titles(), (std::vector<std::string>{"first copy", "second copy"}));
}

TEST_F(AppControllerTest, EveryCopyPulsesTheNotchAndReachesTheShelfAlsoWhileAStackCollects) {
    auto controller = running();
    int pulses = 0;
    int shelfRefreshes = 0;
    controller->notch.pulse = [&] { ++pulses; };
    controller->notch.libraryDidChange = [&] { ++shelfRefreshes; };
    test::copyText(*probe.pasteboard, "plain copy");
    // A copy must pulse exactly once, while the shelf may be refreshed more than once for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pulses == 1 && shelfRefreshes >= 1; }, 5000));

    ASSERT_TRUE(probe.hotKeys->press(AppController::keyCodeC, AppController::stackModifiers));
    ASSERT_TRUE(controller->pasteStack()->isActive());
    // The number of refreshes is not fixed, so the next copy is measured against the count so far.
    const int refreshesBefore = shelfRefreshes;
    test::copyText(*probe.pasteboard, "collected copy");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->pasteStack()->queue().total() == 1; }, 5000));
    EXPECT_EQ(pulses, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelfRefreshes > refreshesBefore; }, 5000));
    controller->pasteStack()->end();
}

TEST_F(AppControllerTest, HugeRelockPeriodsAreClampedWithoutOverflow) {
    // The first two values overflow 64 bits when turned into seconds: 2^58 times 60 is about
    // 1.7e19, and the limit is about 9.2e18. The other two are negative.
    for (const std::int64_t minutes : {std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 58,
                                       std::numeric_limits<std::int64_t>::min(), std::int64_t{-5}}) {
        SCOPED_TRACE(minutes);
        // Written to the settings before each launch, so the period takes the path of a stored
        // value and not of a change made while running.
        withSettings([&](Preferences& preferences) { preferences.setRelockMinutes(minutes); });
        auto controller = make();
        ASSERT_TRUE(controller->launch());
        const double seconds = controller->locker().relockAfter();
        EXPECT_GE(seconds, 0);
        EXPECT_LE(seconds, Preferences::longestPeriodDays * 86'400.0);
        // Positive values end at the longest period allowed, negative ones at exactly 0.
        EXPECT_EQ(seconds, minutes > 0 ? Preferences::longestPeriodDays * 86'400.0 : 0.0);
    }
}

// ---- Hot keys and the panel ----

TEST_F(AppControllerTest, TheShortcutTogglesThePanelThroughItsHooks) {
    auto controller = running();
    bool visible = false;
    int shows = 0;
    int closes = 0;
    // The hooks keep the flag that isVisible reports, and from it the controller decides between
    // showing and closing.
    controller->panel.show = [&] { ++shows, visible = true; };
    controller->panel.isVisible = [&] { return visible; };
    controller->panel.closeNow = [&] { ++closes, visible = false; };
    const Shortcut shortcut = controller->preferences().shortcut();
    // Three presses show, close and show again, hence two shows and one close.
    for (int press = 0; press < 3; ++press) {
        probe.hotKeys->press(shortcut.keyCode, shortcut.modifiers);
    }
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(closes, 1);
}

TEST_F(AppControllerTest, AShortcutHeldByAnotherApplicationIsToldOnceAndTheRestWorks) {
    const Shortcut shortcut = Shortcut::defaultShortcut();
    auto controller = make();
    // Occupied before the launch, so the very first registration already meets the refusal.
    probe.hotKeys->takenByOthers.push_back({shortcut.keyCode, shortcut.modifiers});
    int stacks = 0;
    controller->services().toggleStack = [&] { ++stacks; };
    ASSERT_TRUE(controller->launch());
    EXPECT_FALSE(controller->hasPanelHotKey());
    ASSERT_EQ(probe.notices.size(), 1u);
    EXPECT_TRUE(probe.notices[0].startsWith(QStringLiteral("Super+Shift+V is used by another application")))
        << probe.notices[0].toStdString();

    // Every settings reaction registers again; the user is not told again.
    controller->preferences().setOcr(false);
    // Waiting between the two changes keeps them from merging, so there are two reactions and two
    // more attempts to register.
    QTest::qWait(50);
    controller->preferences().setOcr(true);
    QTest::qWait(50);
    EXPECT_EQ(probe.notices.size(), 1u);
    // The stack's chord is registered on its own and must work although the panel's was refused.
    EXPECT_TRUE(probe.hotKeys->press(AppController::keyCodeC, AppController::stackModifiers));
    EXPECT_EQ(stacks, 1);

    // Capture is unaffected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));
    test::copyText(*probe.pasteboard, "still captured");
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->library()->headers().size() == 1; }, 5000));
}

TEST_F(AppControllerTest, TheRecorderMayNotTakeThePasteStackChordNorOneHeldElsewhere) {
    auto controller = running();
    const Shortcut current = controller->preferences().shortcut();
    probe.hotKeys->takenByOthers.push_back({KeyCodes::ansiV, KeyCodes::ctrlMask | KeyCodes::altMask});
    // While the recorder listens every chord of ours is given back, the stack's too.
    controller->setHotKeysSuspended(true);
    // With its chord given back, registering it again would succeed. The refusal expected for it
    // below must therefore come from checkShortcut knowing the chord as one of ours.
    ASSERT_FALSE(controller->hasStackHotKey());
    struct Case {
        const char* name;
        Shortcut chord;
        std::optional<HotKeyError> refusal;
    };
    const Case cases[] = {
        {"the Paste Stack's chord", {AppController::keyCodeC, AppController::stackModifiers, ""}, HotKeyError::taken},
        {"held by another application", {KeyCodes::ansiV, KeyCodes::ctrlMask | KeyCodes::altMask, ""},
         HotKeyError::taken},
        {"the current shortcut", current, std::nullopt},
        {"a free chord", {KeyCodes::ansiV, KeyCodes::ctrlMask | KeyCodes::shiftMask | KeyCodes::altMask, ""},
         std::nullopt},
    };
    // An empty result means the chord may be used; the current shortcut counts as free because it
    // is the user's own.
    for (const Case& c : cases) {
        EXPECT_EQ(controller->checkShortcut(c.chord), c.refusal) << c.name;
    }
    // A trial leaves nothing registered, and the shortcuts come back when the recorder stops.
    EXPECT_TRUE(probe.hotKeys->registrations.empty());
    controller->setHotKeysSuspended(false);
    EXPECT_TRUE(controller->hasPanelHotKey());
    EXPECT_TRUE(controller->hasStackHotKey());
}

TEST_F(AppControllerTest, OpeningAgainSaysItRunsAfterTheFirstRunAndBringsTheFirstRunForwardBefore) {
    // Both parts are checked, since a message alone does not show that the toast is on the screen.
    const auto toastSays = [](const QString& text) {
        return HUD::shared().isShowing() && HUD::shared().window()->message() == text;
    };
    auto controller = running();
    int forward = 0;
    int shows = 0;
    controller->onboarding.bringOnboardingForward = [&] { ++forward; };
    controller->panel.show = [&] { ++shows; };
    // The toast is shared by the whole process, so a very short one replaces whatever an earlier
    // test left, and the wait makes sure nothing is showing.
    HUD::shared().show(QStringLiteral("earlier"), "checkmark.circle", 0.01);
    ASSERT_TRUE(QTest::qWaitFor([] { return !HUD::shared().isShowing(); }, 5000));

    // The first run is not finished: its window comes forward, nothing else shows.
    controller->reopen();
    EXPECT_EQ(forward, 1);
    EXPECT_FALSE(HUD::shared().isShowing());

    // Afterwards: with no tray, the toast says Tavra already runs; the panel stays closed.
    controller->preferences().setOnboardingCompleted(true);
    controller->reopen();
    EXPECT_TRUE(toastSays(QStringLiteral("Tavra is already running")));
    // Once the first run is completed, opening again must not bring its window forward a second
    // time.
    EXPECT_EQ(forward, 1);
    EXPECT_EQ(shows, 0);
}

// ---- Termination ----

TEST_F(AppControllerTest, ASessionOnlyHistoryIsClearedAtLaunchAndAtQuitKeepingPinnedAndProtected) {
    {
        // The block closes this store before the controller opens the same folder.
        auto store = ClipStore::open(data());
        ASSERT_TRUE(store);
        const auto pinned = storedClip(**store, "pinned", 100);
        const auto kept = storedClip(**store, "protected", 200);
        storedClip(**store, "from last session", 300);
        ASSERT_TRUE((*store)->setPinned(pinned, true));
        ASSERT_TRUE((*store)->setProtected(kept, true));
    }
    withSettings([](Preferences& preferences) { preferences.setHistoryMode(HistoryMode::sessionOnly); });

    auto controller = running();
    // Only which clips survive matters here, not their order.
    auto sorted = [](std::vector<std::string> titles) {
        std::ranges::sort(titles);
        return titles;
    };
    EXPECT_EQ(sorted(titlesIn(*controller->library())), (std::vector<std::string>{"pinned", "protected"}));
    test::copyText(*probe.pasteboard, "this session");
    // Two kept clips and the new one make 3, so the quit below really has something to clear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->library()->headers().size() == 3; }, 5000));

    controller->terminate();
    // The store is released before storedTitles opens the folder again.
    controller.reset();
    EXPECT_EQ(sorted(storedTitles()), (std::vector<std::string>{"pinned", "protected"}));
}

TEST_F(AppControllerTest, APersistentHistoryOutlivesQuit) {
    auto controller = running();
    test::copyText(*probe.pasteboard, "kept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->library()->headers().size() == 1; }, 5000));
    // The same end as in the session-only test, but with the default history mode, where quitting
    // must delete nothing.
    controller->terminate();
    controller.reset();
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"kept"});
}

// ---- Remote rules ----

TEST_F(AppControllerTest, NewRemoteRulesDecideTheNextCaptureWithoutARestart) {
    std::unique_ptr<AppController> controller;
    RemoteConfig* rules = nullptr;
    {
        // The controller owns the rules; the test keeps a view to announce a download.
        auto environment = test::fakeDesktop(data(), config(), probe);
        // Taken before the environment is moved. Moving the owning pointer does not move the
        // object, so this view holds for as long as the controller lives.
        rules = environment.remoteConfig.get();
        controller = std::make_unique<AppController>(std::move(environment));
    }
    ASSERT_TRUE(controller->launch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));
    // The newest clip's expiry after a capture: only secrets get one by default.
    auto capture = [&](const std::string& text) -> std::optional<Date> {
        // Success is seen as one more clip in the list, so each text given to this has to be new
        // to the library.
        const std::size_t before = controller->library()->headers().size();
        test::copyText(*probe.pasteboard, text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->library()->headers().size() == before + 1; }, 5000));
        return controller->library()->headers().front().expiresAt;
    };

    EXPECT_FALSE(capture("ticket ZX-4471-QQ")); // no rule knows it yet

    RemoteConfig::Payload payload;
    payload.v = 1;
    // The pattern wants "ticket ZX-", four digits, a dash and two capitals. The ticket copied
    // above fits as well, so only the missing rule kept it from getting an expiry.
    payload.sensitivePatterns = std::vector<SensitivePattern>{
        SensitivePattern(SensitiveKind::genericAPIKey, "ticket", "ticket ZX-[0-9]{4}-[A-Z]{2}")};
    // Shows that the launch connected the controller to the rules; calling an empty std::function
    // would throw.
    ASSERT_TRUE(rules->onChange);
    rules->onChange(payload);
    // There is no wait or relaunch in between: the new rule has to apply to the very next copy.
    EXPECT_TRUE(capture("ticket ZX-9012-AB")); // the default handling lets a secret expire
}

// ---- Login item ----

TEST_F(AppControllerTest, TheAutostartFlagMarksALoginItemLaunch) {
    // No launch is needed, as the arguments alone decide. The flag must match in full, so one
    // extra letter makes it an ordinary start.
    EXPECT_TRUE(make({"tavra", "--login-item"})->launchedAsLoginItem());
    EXPECT_FALSE(make({"tavra", "--login-items"})->launchedAsLoginItem());
    EXPECT_FALSE(make({"tavra"})->launchedAsLoginItem());
}

} // namespace
} // namespace orvel
