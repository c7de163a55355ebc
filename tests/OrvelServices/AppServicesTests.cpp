// The application's services without windows, over a desktop of fakes: the clipboard in memory,
// hot keys the test presses, and a real history in a temporary folder. Launch, capture routing,
// the pause, the hot keys and quitting, as the shell sees them through the signals.
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelServices/App/AppServices.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StoreTestSupport.h"
#include "support/FakeServicesDesktop.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvel {
namespace {

// The longest a single wait may take. A wait ends as soon as its condition holds, so a generous
// limit costs time only when a test fails.
constexpr int deadlineMs = 5000;

// Keeps the library's own order, newest first, because several tests compare the whole list to
// prove the order of captures.
std::vector<std::string> titlesIn(const ClipLibrary& library) {
    std::vector<std::string> titles;
    for (const ClipHeader& header : library.headers()) {
        titles.push_back(header.title);
    }
    return titles;
}

class AppServicesTest : public ::testing::Test {
protected:
    // The tests reach into this folder directly: one fills it with a history before launch,
    // another puts a plain file in its place.
    std::filesystem::path data() const { return folder / "data"; }
    std::filesystem::path config() const { return folder / "config"; }

    // Builds the services without launching them, so a test can first attach spies, take a chord
    // or copy something. The probe is the test's handle on the same clipboard and hot keys that
    // the services use.
    std::unique_ptr<AppServices> make() {
        return std::make_unique<AppServices>(test::fakeServicesDesktop(data(), config(), probe));
    }
    // Launches and waits until capture runs.
    std::unique_ptr<AppServices> running() {
        auto services = make();
        EXPECT_TRUE(services->launch());
        // A successful launch does not yet mean that capture runs. Waiting here keeps the event
        // loop turning until it does, so that a copy made by the caller is not missed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return services->isCaptureReady(); }, deadlineMs));
        return services;
    }
    // Copies `text` and waits until the history shows it.
    bool copyAndWait(AppServices& services, const std::string& text) {
        // The title must equal the whole text, so this suits short, plain texts. A text that is
        // already listed would end the wait at once and prove nothing, so each call needs a new
        // one.
        test::copyText(*probe.pasteboard, text);
        return QTest::qWaitFor(
            [&] {
                const std::vector<std::string> titles = titlesIn(*services.library());
                return std::ranges::find(titles, text) != titles.end();
            },
            deadlineMs);
    }
    std::vector<std::string> storedTitles() {
        // Opens the store again from the folder, so the result is what was really kept there and
        // not what a library still holds in memory.
        auto store = ClipStore::open(data());
        EXPECT_TRUE(store);
        std::vector<std::string> titles;
        for (const ClipHeader& header : (*store)->allHeaders().value_or(std::vector<ClipHeader>{})) {
            titles.push_back(header.title);
        }
        // Sorted, so that callers can compare without depending on the store's order.
        std::ranges::sort(titles);
        return titles;
    }

    // Folder and probe belong to the fixture, so they outlive the services, which the tests hold
    // as local variables.
    test::TempFolder folder;
    test::ServicesProbe probe;
};

TEST_F(AppServicesTest, LaunchStartsCaptureOnceTheHistoryIsListedAndRoutesEveryCopyInOrder) {
    {
        // The block ends the life of this store before the services open the same folder.
        auto store = ClipStore::open(data());
        ASSERT_TRUE(store);
        ClipDraft earlier;
        earlier.items.push_back({{{"public.utf8-plain-text", Bytes{'o', 'l', 'd'}}}});
        earlier.plainText = "old";
        // A minute in the past, so that the clip stands behind everything copied during the test.
        earlier.capturedAt = Date::now().addingSeconds(-60);
        ASSERT_TRUE((*store)->insert(earlier, Classifier::classify(earlier)));
    }
    auto services = make();
    QSignalSpy running(services.get(), &AppServices::captureRunning);
    QSignalSpy captured(services.get(), &AppServices::captured);
    QSignalSpy changed(services.get(), &AppServices::libraryChanged);
    // This text is still on the clipboard when capture starts. It must not enter the history,
    // which the list below shows by holding "old" alone.
    test::copyText(*probe.pasteboard, "copied before launch");

    ASSERT_TRUE(services->launch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.count() == 1; }, deadlineMs));
    EXPECT_TRUE(services->isCaptureReady());
    // The earlier clip is already listed at the moment capture is announced; no further wait is
    // needed.
    EXPECT_EQ(titlesIn(*services->library()), std::vector<std::string>{"old"});

    ASSERT_TRUE(copyAndWait(*services, "first"));
    ASSERT_TRUE(copyAndWait(*services, "second"));
    EXPECT_EQ(titlesIn(*services->library()), (std::vector<std::string>{"second", "first", "old"}));
    // Two copies, two signals: neither the stored clip nor the text copied before launch counts as
    // a capture.
    EXPECT_EQ(captured.count(), 2);
    // The number of change signals is left open; the test asks only that at least one arrives in
    // time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 1; }, deadlineMs));
    EXPECT_EQ(running.count(), 1);
    // A second launch builds nothing again.
    EXPECT_TRUE(services->launch());
    EXPECT_EQ(running.count(), 1);
}

TEST_F(AppServicesTest, AHistoryThatCannotBeOpenedIsTheStoreErrorAndNothingIsBuilt) {
    // A plain file where the data folder should be makes opening the store fail. The temporary
    // stream closes at the end of the statement, so the file exists before launch.
    std::ofstream(data()) << "not a folder";
    auto services = make();
    const auto launched = services->launch();
    ASSERT_FALSE(launched);
    EXPECT_FALSE(launched.error().description().empty());
    EXPECT_EQ(services->library(), nullptr);
    EXPECT_EQ(services->monitor(), nullptr);
    EXPECT_EQ(services->pasteStack(), nullptr);
    // The failure comes before the hot keys, so no chord is held for an application that has no
    // history.
    EXPECT_TRUE(probe.hotKeys->registrations.empty());
    // Asked again, the same answer.
    const auto again = services->launch();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), launched.error());
    // Without a running capture a pause has nothing to act on and leaves the state as it was.
    services->pause(5);
    EXPECT_FALSE(services->isPaused());
}

TEST_F(AppServicesTest, APauseKeepsEveryCopyOutEvenTheLastOneUntilResumed) {
    auto services = running();
    QSignalSpy pauses(services.get(), &AppServices::pauseChanged);
    // Zero sets a pause that lasts until resume is called; the 30 further down is a length in
    // minutes.
    services->pause(0);
    EXPECT_TRUE(services->isPaused());
    EXPECT_EQ(services->bridgeStatus()["captureEnabled"], false);
    test::copyText(*probe.pasteboard, "during the pause");
    // The paused copy is still the newest thing on the clipboard here, so resuming must pass over
    // it instead of taking it as a fresh change.
    services->resume();
    EXPECT_FALSE(services->isPaused());
    // Captures keep their order: had the pause's copy been taken, it would stand behind this one.
    ASSERT_TRUE(copyAndWait(*services, "after the pause"));
    EXPECT_EQ(titlesIn(*services->library()), std::vector<std::string>{"after the pause"});
    EXPECT_EQ(services->bridgeStatus()["captureEnabled"], true);
    // One signal for the pause and one for the resume; the copies in between cause none.
    EXPECT_EQ(pauses.count(), 2);

    services->pause(30);
    ASSERT_TRUE(services->pauseEnd());
    // 30 minutes are 1800 seconds from now. The 5 seconds of slack cover the time between setting
    // the pause and reading the clock.
    EXPECT_NEAR(services->pauseEnd()->secondsSinceReferenceDate - Clock::system().now().secondsSinceReferenceDate,
                30 * 60, 5);
}

TEST_F(AppServicesTest, TheHotKeysAskForThePanelAndRunTheStackAndATakenChordIsToldOnce) {
    const Shortcut panel = Shortcut::defaultShortcut();
    auto services = make();
    std::vector<std::uint32_t> taken;
    QObject::connect(services.get(), &AppServices::hotKeyTaken,
                     [&](const Shortcut& shortcut) { taken.push_back(shortcut.keyCode); });
    QSignalSpy toggles(services.get(), &AppServices::panelToggleRequested);
    // Taken before launch, so that the registration done by launch itself meets the refusal.
    // Launch still succeeds: a missing hot key does not stop the application.
    probe.hotKeys->takenByOthers.push_back({panel.keyCode, panel.modifiers});
    ASSERT_TRUE(services->launch());
    EXPECT_FALSE(services->hasPanelHotKey());
    EXPECT_EQ(taken, std::vector<std::uint32_t>{panel.keyCode});
    // A second attempt while the chord is still taken stays silent, so the list keeps its one
    // entry.
    services->registerHotKeys();
    EXPECT_EQ(taken.size(), 1u);

    probe.hotKeys->takenByOthers.clear();
    // Once the chord is free the same call gets it, so registering can be repeated at any time
    // without a new launch.
    services->registerHotKeys();
    ASSERT_TRUE(services->hasPanelHotKey());
    ASSERT_TRUE(probe.hotKeys->press(panel.keyCode, panel.modifiers));
    EXPECT_EQ(toggles.count(), 1);

    // Ctrl+Super+C runs the stack's own toggle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return services->isCaptureReady(); }, deadlineMs));
    // The first press starts the stack and the second ends it. Each state is checked right after
    // the press, with no wait between.
    ASSERT_TRUE(probe.hotKeys->press(AppServices::keyCodeC, AppServices::stackModifiers));
    EXPECT_TRUE(services->pasteStack()->isActive());
    ASSERT_TRUE(probe.hotKeys->press(AppServices::keyCodeC, AppServices::stackModifiers));
    EXPECT_FALSE(services->pasteStack()->isActive());
}

TEST_F(AppServicesTest, QuittingEndsACollectingStackAndClearsASessionOnlyHistoryKeepingPinned) {
    // Written before the services are built, so that they start with the session-only mode.
    test::writeSettings(config(), [](Preferences& preferences) { preferences.setHistoryMode(HistoryMode::sessionOnly); });
    auto services = running();
    test::copyText(*probe.pasteboard, "on the clipboard before the stack");
    ASSERT_TRUE(QTest::qWaitFor([&] { return services->library()->headers().size() == 1; }, deadlineMs));
    services->library()->togglePin(services->library()->headers().front().id);
    // The pin must show in the list before quitting, because quitting decides by it which clips
    // stay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return services->library()->headers().front().isPinned; }, deadlineMs));

    // The reference is good until the services are destroyed further down; the last use of it
    // comes before that.
    PasteStackController& stack = *services->pasteStack();
    stack.toggle();
    ASSERT_TRUE(stack.isActive());
    ASSERT_TRUE(copyAndWait(*services, "collected"));
    // A copy made while the stack collects goes both to the history and to the queue.
    EXPECT_EQ(stack.queue().total(), 1);

    services->terminate();
    EXPECT_FALSE(stack.isActive());
    EXPECT_FALSE(stack.holdsHotKey());
    // Ending the stack puts back the text that was on the clipboard before it began, in place of
    // "collected".
    EXPECT_EQ(probe.pasteboard->string(), "on the clipboard before the stack");
    services->terminate(); // once only
    // The services go before the store is opened again, so the check sees the folder after all
    // their work. Of the two clips only the pinned one is left.
    services.reset();
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"on the clipboard before the stack"});
}

} // namespace
} // namespace orvel
