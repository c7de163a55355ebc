// The panel controller offscreen: opening and its measurement, the closes and the pending close,
// the prewarm, the views' action bindings, the palette's keys and the PNG snapshot.
#include "PanelTestSupport.h"

#include "OrvelUI/DevTools/PanelBenchmarks.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelDrag.h"
#include "OrvelUI/Panel/PanelView.h"
#include "OrvelUI/Panel/ResultList.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAbstractScrollArea>
#include <QBackingStore>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTest>

#include <unistd.h>

#include <regex>

namespace orvel {
namespace {

using test::PanelTest;

// Drives one PanelController and compares what it, its PanelViewModel and the recorded desktop,
// clipboard and keystrokes hold afterwards. Part of an opening or a close happens at once and part
// on a later turn of Qt's event loop, so tests turn the loop with QTest::qWaitFor. Where something
// must not happen, the test expects that wait to run out and return false. The tests move from
// opening and closing through the closures of actions() and the palette's keys to rendered PNGs,
// and end with benchmark arithmetic that needs no controller.
RunningApplication app(std::uint32_t window, std::int32_t pid, std::string id) {
    RunningApplication application;
    application.window = window;
    application.processIdentifier = pid;
    application.bundleIdentifier = std::move(id);
    return application;
}

QString snapshotDir() {
    const QByteArray dir = qgetenv("TAVRA_SNAPSHOT_DIR");
    // An unset and an empty variable both count as empty, and then a folder under the system's
    // temporary path is used.
    const QString path = dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/tavra-panel") : QString::fromUtf8(dir);
    // Creates missing parent folders too, and succeeds when the folder is already there.
    QDir().mkpath(path);
    return path;
}

class PanelControllerTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        Appearance::setCurrent(&appearance);
        // The dates rise, so the rows list third, second, first. Tests count on `third` being the
        // top row.
        first = stored("first clip text", 1000);
        second = stored("second clip text", 2000);
        third = stored("third clip text", 3000);
        loaded();
    }
    void TearDown() override {
        PanelTest::TearDown();
        // Cleared after the base has torn down and before the `appearance` member it points to is
        // destroyed.
        Appearance::setCurrent(nullptr);
    }
    // Returns a copy, so a test may change its flags without touching the library. An unknown id
    // records a failure and gives an empty header instead of stopping the test.
    ClipHeader header(std::int64_t id) const {
        for (const ClipHeader& clip : library->headers()) {
            if (clip.id == id) {
                return clip;
            }
        }
        ADD_FAILURE() << "no clip " << id;
        return {};
    }
    void openAndSettle() {
        controller->show();
        // A failed ASSERT leaves only this helper; the calling test runs on with a panel that was
        // not presented.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isPresented(); }));
    }

    FixedAppearance appearance{ColorScheme::light};
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t third = 0;
};

TEST_F(PanelControllerTest, ShowRemembersTheFrontmostOtherApplicationAndKeepsItBehindOwnWindows) {
    const RunningApplication editor = app(0x400001, 4242, "org.example.Editor");
    // Set before the opening, because show() is where the controller notes the application in
    // front.
    desktop.frontmost = editor;
    openAndSettle();
    EXPECT_EQ(controller->previousApp(), editor);
    controller->orderOutNow();

    // One of our own windows in front (say the settings): the editor stays the paste target.
    desktop.frontmost = app(0x500001, static_cast<std::int32_t>(::getpid()), "tavra");
    openAndSettle();
    EXPECT_EQ(controller->previousApp(), editor);
    controller->orderOutNow();

    // No window has the keyboard: there is no target.
    desktop.frontmost.reset();
    openAndSettle();
    EXPECT_EQ(controller->previousApp(), std::nullopt);
}

TEST_F(PanelControllerTest, ShowOpensFreshAndPresentsOneTurnLater) {
    // Leftovers of an earlier use, a query and an overlay, which the opening has to clear.
    model->setQuery("second");
    model->setOverlay(Overlay::cheatSheet);
    controller->show();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(model->query(), "");
    EXPECT_EQ(model->overlay(), Overlay::none);
    EXPECT_EQ(model->selectedID(), third); // newest first
    // The window is visible already, but the model counts as presented only after the event loop
    // has turned. The opening's duration is there by the time that has happened.
    EXPECT_FALSE(model->isPresented());
    EXPECT_TRUE(controller->hasKeyMonitor());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->isPresented(); }));
    EXPECT_EQ(controller->openDurations().size(), 1u);
}

TEST_F(PanelControllerTest, EveryOpeningIsMeasuredAndLoggedWithOneDecimal) {
    // Recording has to begin before the first opening, or its line would be missing from the ten.
    test::LogRecorder log;
    for (int i = 0; i < 10; ++i) {
        openAndSettle();
        // Hides the panel without an exit animation, so each round measures the opening of a
        // hidden panel.
        controller->orderOutNow();
    }
    ASSERT_EQ(controller->openDurations().size(), 10u);
    // regex_match compares the whole entry: "panel open 7.3 ms" fits, while "7.30 ms" or added
    // text does not.
    const std::regex line(R"(^debug panel: panel open \d+\.\d ms$)");
    int logged = 0;
    for (const std::string& entry : log.lines()) {
        logged += std::regex_match(entry, line) ? 1 : 0;
    }
    EXPECT_EQ(logged, 10);
    for (double ms : controller->openDurations()) {
        // No upper bound is set, so a slow machine does not fail the test.
        EXPECT_GE(ms, 0);
    }
}

TEST_F(PanelControllerTest, HiddenFromScreenSharingIsLoggedOnceAndOtherwiseIgnored) {
    test::LogRecorder log;
    openAndSettle();
    controller->orderOutNow();
    openAndSettle();
    int notes = 0;
    for (const std::string& entry : log.lines()) {
        notes += entry.find("screen sharing") != std::string::npos ? 1 : 0;
    }
    // The expected count follows the preference itself, so the test holds whether the setting is
    // on or off: two openings give one note or none.
    EXPECT_EQ(notes, preferences->hideFromScreenSharing() ? 1 : 0);
}

TEST_F(PanelControllerTest, PrewarmLeavesThePanelHiddenAndTheModelRefreshedOnce) {
    controller->prewarm();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_FALSE(model->isPresented());
    // The model goes through exactly one opening, yet no duration is recorded, so a prewarm does
    // not distort the measured openings.
    EXPECT_EQ(model->openCount(), 1);
    EXPECT_TRUE(controller->isPrewarmed());
    EXPECT_TRUE(controller->openDurations().empty());
}

TEST_F(PanelControllerTest, PrewarmDrawsTheRowsWithTheUsersSettings) {
    // Otherwise the first real opening rebuilds every row for the changed setting.
    preferences->setShowExcerpts(false);
    // The setting is changed first, and the model holds its own copy of it. That copy has to be
    // current after the prewarm alone, with no show() in between.
    controller->prewarm();
    EXPECT_FALSE(model->showExcerpts());
}

TEST_F(PanelControllerTest, PrewarmPlacesThePanelWhereTheFirstOpeningShowsIt) {
    // A first opening that still has to move the window waits on the server for that move.
    controller->prewarm();
    const QRect warmed = controller->panel().geometry();
    // Guards against a warmed position that lies on no screen, which would pass the comparison of
    // the two geometries if the opening kept it.
    EXPECT_NE(QGuiApplication::screenAt(warmed.center()), nullptr);
    openAndSettle();
    EXPECT_EQ(controller->panel().geometry(), warmed);
}

TEST_F(PanelControllerTest, PrewarmMakesTheWindowBufferWithoutShowingIt) {
    // Else the first paint allocates and touches the whole buffer while the user waits.
    controller->prewarm();
    const QBackingStore* store = controller->panel().backingStore();
    // A widget's window has no backing store until one is made for it, so a non-null pointer shows
    // that the prewarm got that far.
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), controller->panel().size());
    EXPECT_FALSE(controller->isVisible());
    openAndSettle();
    EXPECT_EQ(controller->panel().backingStore()->size(), controller->panel().size());
}

TEST_F(PanelControllerTest, AnimatedCloseEndsAfterTheExitAndImmediateCloseClearsOverlays) {
    openAndSettle();
    // The window stays up for its exit while the model is unpresented and the key monitor removed
    // at once, so a closing panel handles no more keys. The pending close hides the window at the
    // end.
    controller->close(true);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_FALSE(model->isPresented());
    EXPECT_FALSE(controller->hasKeyMonitor());
    EXPECT_TRUE(controller->hasPendingClose());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }));

    openAndSettle();
    model->showPalette("Actions", {PaletteItem{"a", "A", {}, "star", {}, false, false, [] {}}});
    // The immediate close hides the window within the call, so nothing waits here, and it takes
    // the overlay and its palette away with it.
    controller->close(false);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(model->overlay(), Overlay::none);
    EXPECT_FALSE(model->palette().has_value());
    EXPECT_FALSE(model->isPresented());

    // A hidden panel is left alone.
    model->setOverlay(Overlay::cheatSheet);
    controller->close(false);
    // The overlay was set while the panel was hidden and is still there, so close() returned
    // before its clean-up.
    EXPECT_EQ(model->overlay(), Overlay::cheatSheet);
}

TEST_F(PanelControllerTest, ReducedMotionClosesAtOnce) {
    appearance.setReduceMotion(true);
    openAndSettle();
    // An animated close is asked for, but with reduced motion it takes the immediate path and
    // leaves nothing pending.
    controller->close(true);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_FALSE(controller->hasPendingClose());
}

TEST_F(PanelControllerTest, OpeningDuringAFadingCloseStaysOpen) {
    openAndSettle();
    controller->close(true);
    ASSERT_TRUE(controller->hasPendingClose());
    // The window is still visible here, so show() has to cancel the pending close itself. Left
    // running, it would hide the panel that was just reopened.
    controller->show();
    EXPECT_FALSE(controller->hasPendingClose());
    // Well past the close's delay, the panel is still up and presented.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !controller->isVisible() || controller->hasPendingClose(); }));
    EXPECT_TRUE(model->isPresented());
}

TEST_F(PanelControllerTest, OrderOutNowCancelsThePendingClose) {
    openAndSettle();
    controller->close(true);
    // The panel has to go now, and the exit under way must not fire later against a panel opened
    // in the meantime.
    controller->orderOutNow();
    EXPECT_FALSE(controller->hasPendingClose());
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PanelControllerTest, LosingTheKeyboardClosesUnlessHeldOrKeptOpen) {
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    // Each row gives holdOpen, keepOpen and whether the panel closes. Either flag alone is enough
    // to keep it up.
    for (const auto& [hold, keep, closes] : {std::tuple{false, false, true}, std::tuple{true, false, false},
                                             std::tuple{false, true, false}}) {
        openAndSettle();
        // The panel must have the keyboard first: a window that never was active cannot lose
        // activation, and the row would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->panel().isActiveWindow(); }));
        // Both flags are written in each round, so one row's value does not reach the next.
        controller->holdOpen = hold;
        controller->keepOpen = keep;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }));
        if (closes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }));
        } else {
            EXPECT_FALSE(QTest::qWaitFor([&] { return !controller->isVisible() || controller->hasPendingClose(); }));
            // The flag kept the panel up, so it is hidden by hand and the next round starts from a
            // hidden one.
            controller->orderOutNow();
        }
        other.hide();
    }
}

TEST_F(PanelControllerTest, ALostKeyboardFromBeforeAReopeningClosesNothing) {
    openAndSettle();
    // The window manager's news is played by direct calls, which fixes an order that real focus
    // changes could not guarantee.
    controller->panel().onBecomeKey();
    controller->toggle(); // hidden at once
    controller->toggle(); // and open again before the window manager's news arrives
    // This loss belongs to the first opening. Were it taken for the second, the panel just
    // reopened would close.
    controller->panel().onResignKey();
    EXPECT_FALSE(QTest::qWaitFor([&] { return !controller->isVisible() || controller->hasPendingClose(); }));
}

TEST_F(PanelControllerTest, ToggleHidesAVisiblePanelAtOnceAndOpensAHiddenOne) {
    controller->toggle();
    EXPECT_TRUE(controller->isVisible());
    controller->toggle();
    EXPECT_FALSE(controller->isVisible());
    // Unlike close(true), the toggle runs no exit, so nothing is left pending.
    EXPECT_FALSE(controller->hasPendingClose());
}

// ---- Bindings ----

TEST_F(PanelControllerTest, PasteCommitsOnlyTheClipIntoThePreviousApplication) {
    const RunningApplication editor = app(0x400001, 4242, "org.example.Editor");
    desktop.frontmost = editor;
    openAndSettle();
    // Three clips are selected, but paste() must go by the clip it is given. The single keystroke
    // and the second clip's text on the clipboard show that it did.
    model->setSelectedIDs({first, second, third});
    controller->actions().paste(header(second));
    EXPECT_FALSE(controller->isVisible());
    // The panel is hidden first and the key is posted on a later turn, so the keystroke has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keyPoster.keystrokes.empty(); }));
    EXPECT_EQ(keyPoster.keystrokes.size(), 1u); // one Ctrl+V: one clip
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    const auto text = pasteboard.data(items.front(), PasteboardTypes::string);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->begin(), text->end()), "second clip text");
    EXPECT_EQ(desktop.frontmost, editor);
}

TEST_F(PanelControllerTest, SelectingBindingsKeepTheMultiSelectionAndAIBindingsEmptyIt) {
    openAndSettle();
    // The closures are copied out and called as a view would call them. runAI takes more arguments
    // than the clip, so the table wraps it.
    PanelActions actions = controller->actions();
    struct Case {
        const char* name;
        std::function<void(const ClipHeader&)> run;
        bool keepsMultiSelection;
    };
    const Case cases[] = {
        {"copy", actions.copy, true},
        {"togglePreview", actions.togglePreview, true},
        {"open", actions.open, true},
        {"openAI", actions.openAI, false},
        {"transform", actions.transform, false},
        {"runAI", [&](const ClipHeader& clip) { actions.runAI(clip, AIAction::summarize, std::nullopt, std::nullopt); },
         false},
    };
    for (const Case& c : cases) {
        // Set again for each row, because the binding before it moved the selection and may have
        // emptied the set.
        model->setSelectedID(third);
        model->setSelectedIDs({third, second});
        c.run(header(first));
        EXPECT_EQ(model->selectedID(), first) << c.name;
        // Read as "empty exactly when the row does not keep it". After copy the set {third,
        // second} stays although the clip acted on is `first`; after openAI it is empty.
        EXPECT_EQ(model->selectedIDs().empty(), !c.keepsMultiSelection) << c.name;
    }
}

TEST_F(PanelControllerTest, CopyWritesTheClipboardWithoutTypingAndSaysSo) {
    int writes = 0;
    // Counts the notices of the controller's own writes: one copy, one notice.
    controller->didWritePasteboard = [&] { ++writes; };
    openAndSettle();
    controller->actions().copy(header(first));
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(keyPoster.keystrokes.empty());
    ASSERT_TRUE(model->toast().has_value());
    EXPECT_EQ(model->toast()->message, "Copied");
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
}

TEST_F(PanelControllerTest, RunAIUsesTheClipTextOrPreviewTextAndSkipsLockedClips) {
    std::vector<AIRequest> requests;
    // Takes the place of the real run, so requests are collected and no provider is called.
    controller->aiRun = [&](const AIRequest& request) { requests.push_back(request); };
    openAndSettle();
    controller->actions().runAI(header(second), AIAction::translate, AITone::friendly, "de");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].input, "second clip text");
    EXPECT_EQ(requests[0].action, AIAction::translate);
    EXPECT_EQ(requests[0].tone, AITone::friendly);
    EXPECT_EQ(requests[0].targetLanguage, "de");
    EXPECT_EQ(requests[0].model, AIModelTier::fast);

    // An image without text: its preview text stands in; without that, nothing runs.
    const ClipDraft image = test::pngDraft(Date{4000});
    // Inserted into the store directly, past the library, so loaded() has to follow before
    // header() can find the picture.
    auto inserted = store->insert(image, Classifier::classify(image));
    ASSERT_TRUE(inserted);
    const std::int64_t picture = inserted->header.id;
    loaded();
    controller->actions().runAI(header(picture), AIAction::summarize, std::nullopt, std::nullopt);
    // Still the one request from above: with neither text nor preview text there is nothing to
    // send.
    EXPECT_EQ(requests.size(), 1u);
    // The library is not loaded again after this UPDATE, so the action has to find the new text
    // without a reload.
    sql("UPDATE clip SET preview_text = 'a cat on a mat' WHERE id = " + std::to_string(picture));
    controller->actions().runAI(header(picture), AIAction::summarize, std::nullopt, std::nullopt);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].input, "a cat on a mat");

    // A locked clip: nothing, and the selection stays.
    ClipHeader locked = header(first);
    // Only this copy of the header is marked; the stored clip stays unlocked. The refusal
    // therefore rests on the header's flag.
    locked.isLocked = true;
    model->setSelectedID(third);
    model->setSelectedIDs({third, second});
    controller->actions().runAI(locked, AIAction::summarize, std::nullopt, std::nullopt);
    EXPECT_EQ(requests.size(), 2u);
    // A run that goes ahead selects its clip and empties the set. Both being untouched shows that
    // the lock is checked before the selection moves.
    EXPECT_EQ(model->selectedID(), third);
    EXPECT_EQ(model->selectedIDs().size(), 2u);
}

TEST_F(PanelControllerTest, ClosuresDoNothingOnceTheControllerIsGone) {
    openAndSettle();
    // Copied out so that the closures outlive the controller, as they can in a view that is
    // destroyed later. Each has to notice that the controller is gone.
    PanelActions actions = controller->actions();
    controller.reset();
    model->setSelectedID(third);
    actions.copy(header(first));
    actions.openAI(header(first));
    actions.closeOverlay();
    EXPECT_EQ(model->selectedID(), third);
    EXPECT_TRUE(pasteboard.items().empty());
    // The drag closure still returns an object, only without formats, so a caller gets no null
    // pointer.
    const std::unique_ptr<QMimeData> drag = actions.dragProvider(header(first));
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(drag->formats().isEmpty());
}

TEST_F(PanelControllerTest, TheSearchFieldIsHandedOverAndGetsTheFocusBack) {
    ASSERT_NE(controller->searchField(), nullptr);
    auto* content = qobject_cast<PanelView*>(controller->panel().content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(controller->searchField(), static_cast<QLineEdit*>(content->searchField()));
    openAndSettle();
    model->showPalette("Actions", {});
    // A child of the panel, so it can take the focus within the same window and closeOverlay() has
    // something to take it back from.
    QLineEdit other(&controller->panel());
    other.setFocus();
    controller->actions().closeOverlay();
    EXPECT_EQ(model->overlay(), Overlay::none);
    // focusWidget() is the panel's own record of focus and does not need the window to be active.
    EXPECT_EQ(controller->panel().focusWidget(), controller->searchField());
}

TEST_F(PanelControllerTest, PresentingAnAIResultReplacesThePalette) {
    openAndSettle();
    model->showPalette("Actions", {});
    controller->presentAIResult(AIResultState{"Summarize", "OpenAI", true, "", true, {}, {}});
    // The overlay is a single value, so showing the result takes the palette's place.
    EXPECT_EQ(model->overlay(), Overlay::aiResult);
    ASSERT_TRUE(model->aiResult().has_value());
    EXPECT_EQ(model->aiResult()->title, "Summarize");
}

// ---- Palette keys ----

std::vector<PaletteItem> entries(int count, std::vector<int>& ran) {
    std::vector<PaletteItem> items;
    for (int i = 0; i < count; ++i) {
        // Each entry keeps its own index but only a reference to `ran`, so the vector must outlive
        // the items.
        items.push_back(PaletteItem{"e" + std::to_string(i), "Entry " + std::to_string(i), {}, "star", {}, false,
                                    false, [&ran, i] { ran.push_back(i); }});
    }
    return items;
}

// Hands the event straight to the palette's key handler, so no focus or visible panel is needed.
// The result says whether the key was consumed.
bool press(PanelController& controller, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return controller.paletteKeyDown(event);
}

TEST_F(PanelControllerTest, PaletteKeysMoveWithoutWrappingAndRunTheSelectedEntry) {
    std::vector<int> ran;
    struct Case {
        int count;
        std::int64_t start;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool consumed;
        std::int64_t selection;
        std::vector<int> ran;
    };
    // Down on the last of five entries stays at 4 and Up on the first at 0. Return with selection
    // 7 of five, or with no entries, is consumed but runs nothing. A letter is not consumed.
    const Case cases[] = {
        {5, 4, Qt::Key_Down, Qt::NoModifier, true, 4, {}},
        {5, 0, Qt::Key_Up, Qt::NoModifier, true, 0, {}},
        {5, 1, Qt::Key_Down, Qt::NoModifier, true, 2, {}},
        {5, 3, Qt::Key_Up, Qt::NoModifier, true, 2, {}},
        {0, 0, Qt::Key_Down, Qt::NoModifier, true, 0, {}},
        {0, 0, Qt::Key_Return, Qt::NoModifier, true, 0, {}},
        {5, 7, Qt::Key_Return, Qt::NoModifier, true, 7, {}},
        {5, 2, Qt::Key_Return, Qt::NoModifier, true, 2, {2}},
        {5, 3, Qt::Key_Enter, Qt::KeypadModifier, true, 3, {3}},
        {5, 1, Qt::Key_Return, Qt::ShiftModifier, true, 1, {1}},
        {5, 1, Qt::Key_A, Qt::NoModifier, false, 1, {}},
    };
    for (const Case& c : cases) {
        ran.clear();
        model->showPalette("Actions", entries(c.count, ran));
        // Puts the start into the palette as it is, without a range check, which is how the row
        // with 7 reaches an entry that does not exist.
        model->updatePalette([&](PaletteState& palette) { palette.selection = c.start; });
        EXPECT_EQ(press(*controller, c.key, c.modifiers), c.consumed) << c.key << " at " << c.start;
        ASSERT_TRUE(model->palette().has_value());
        EXPECT_EQ(model->palette()->selection, c.selection) << c.key << " at " << c.start;
        EXPECT_EQ(ran, c.ran) << c.key << " at " << c.start;
    }
}

// Keys typed before the event loop comes round share one search of the last text, and a key
// that acts on the rows first brings them up to that text.
TEST_F(PanelControllerTest, KeysTypedInOneTurnShareOneSearchAndAnActingKeySeesItsRows) {
    openAndSettle();
    int refreshes = 0;
    QObject::connect(model.get(), &PanelViewModel::resultsChanged, [&] { ++refreshes; });
    QTest::keyClicks(controller->searchField(), QStringLiteral("sec"));
    EXPECT_EQ(model->query(), "sec");
    // The query changed with each letter, but the search is only queued: keyClicks without a delay
    // does not return to the event loop.
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(model->results().size(), 3u); // still the rows on show

    const QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // Up acts on the rows, so the waiting search runs first. Its best match is the top row, and Up
    // does not wrap, so the selection stays there.
    EXPECT_TRUE(controller->panelKeyDown(up));
    EXPECT_EQ(refreshes, 1);
    ASSERT_LT(model->results().size(), 3u);
    EXPECT_EQ(model->selectedID(), second); // the best match of "sec", not the newest clip
    QCoreApplication::processEvents(); // the queued refresh finds nothing left to do
    EXPECT_EQ(refreshes, 1);

    QTest::keyClicks(controller->searchField(), QStringLiteral("ond"));
    // No acting key this time: the queued search runs by itself, and three more letters add one
    // refresh, two in all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes == 2; }));
    EXPECT_EQ(model->query(), "second");
    EXPECT_EQ(model->selectedID(), second);
}

TEST_F(PanelControllerTest, PaletteEscapeClosesItAndAMissingPaletteRepairsTheOverlay) {
    std::vector<int> ran;
    openAndSettle();
    model->showPalette("Actions", entries(3, ran));
    EXPECT_TRUE(press(*controller, Qt::Key_Escape));
    EXPECT_EQ(model->overlay(), Overlay::none);
    EXPECT_FALSE(model->palette().has_value());
    EXPECT_EQ(controller->panel().focusWidget(), controller->searchField());

    // The overlay claims a palette while the model has none. The next key, whichever it is, is
    // consumed and sets the overlay back to none, so the panel does not stay stuck.
    model->setOverlay(Overlay::palette);
    EXPECT_TRUE(press(*controller, Qt::Key_X));
    EXPECT_EQ(model->overlay(), Overlay::none);
}

// ---- Snapshot and the list ----

TEST_F(PanelControllerTest, RenderPNGWritesTwiceThePointSizeWithoutAWindowAndReportsOnlyWriteErrors) {
    QWidget view;
    // Never shown. At two pixels a point, 620 by 468 becomes 1240 by 936.
    view.resize(620, 468);
    const QString path = snapshotDir() + QStringLiteral("/plain.png");
    ASSERT_TRUE(PanelController::renderPNG(view, path.toStdString()));
    const QImage image(path);
    EXPECT_EQ(image.size(), QSize(1240, 936));

    const auto failed = PanelController::renderPNG(view, "/nonexistent-folder/deeper/panel.png");
    // Checked with ASSERT, since error() may be read only from a failed result.
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("/nonexistent-folder/deeper/panel.png"), std::string::npos);
}

TEST_F(PanelControllerTest, SnapshotOfThePanelInLightAndDark) {
    for (int i = 0; i < 12; ++i) {
        // Dates from 5000 on put these twelve above the fixture's three clips.
        stored("A clip for the snapshot number " + std::to_string(i), 5000 + i);
    }
    loaded();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        const QString name = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        const QString path = snapshotDir() + QStringLiteral("/panel-") + name + QStringLiteral(".png");
        ASSERT_TRUE(controller->writeSnapshot(path.toStdString(), 2.0));
        const QImage image(path);
        ASSERT_EQ(image.size(), QSize(1240, 936)) << name.toStdString();
        // Inside the card, right of the scope chips: the window background.
        const QColor probe = image.pixelColor(1224, 52);
        // The image has two pixels a point, so the probe at (1224, 52) is the point (612, 26). The
        // expected colour is resolved for the same scheme, and 3 steps of rounding are allowed.
        const QColor expected = Theme::windowBackground.resolve(scheme);
        EXPECT_NEAR(probe.red(), expected.red(), 3) << name.toStdString();
        EXPECT_NEAR(probe.blue(), expected.blue(), 3) << name.toStdString();
        // Outside the rounded corner nothing is drawn.
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << name.toStdString();
        // The next scheme starts again from a hidden panel.
        controller->orderOutNow();
    }
}

TEST_F(PanelControllerTest, ScrollViewsFindsTheResultList) {
    controller->prewarm();
    QAbstractScrollArea* list = PanelController::scrollViews(controller->panel().content());
    auto* content = qobject_cast<PanelView*>(controller->panel().content());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(list, content->resultList());
    QWidget empty;
    // A widget without a scroll area gives null, so callers have to test the result.
    EXPECT_EQ(PanelController::scrollViews(&empty), nullptr);
}

// ---- Benchmark arithmetic ----

TEST(PanelBenchmarkLines, PercentilesAndLines) {
    const std::vector<double> one{7.3};
    EXPECT_EQ(PanelBenchmarks::openLine(one, 100000, 12.0, 80.5),
              "panel open ms: p50 7.3  p95 7.3  first 7.3  (n=1)  clips=100000  footprint 12.0 MB  rss 80.5 MB");
    std::vector<double> ten;
    // Filled from 10 down to 1, so the first value and the smallest differ and a wrong sort shows
    // in the line.
    for (int i = 10; i >= 1; --i) {
        ten.push_back(i);
    }
    // Sorted 1..10: p50 is index 5 (6), p95 index 9 (10); first is the unsorted first.
    EXPECT_EQ(PanelBenchmarks::openLine(ten, 3, 0, 0),
              "panel open ms: p50 6.0  p95 10.0  first 10.0  (n=10)  clips=3  footprint 0.0 MB  rss 0.0 MB");
    std::vector<double> twenty(20);
    for (int i = 0; i < 20; ++i) {
        twenty[static_cast<std::size_t>(i)] = i;
    }
    // Values 0 to 19 equal their index. An index of count times fraction, rounded down, fits here
    // (20 * 0.95 = 19) as it does for ten values (9.5 gives 9).
    EXPECT_EQ(PanelBenchmarks::percentile(twenty, 0.95), 19);
    EXPECT_EQ(PanelBenchmarks::openLine({}, 0, 0, 0),
              "panel open ms: p50 0.0  p95 0.0  first 0.0  (n=0)  clips=0  footprint 0.0 MB  rss 0.0 MB");

    std::vector<double> frames(400, 1.0);
    frames[0] = 16.0;   // exactly the threshold: not slow
    frames[1] = 16.01;  // slow
    frames[2] = 40.0;   // slow and the maximum
    // Placed at index 200, where the median of 400 is read. Sorted, the four raised values move to
    // the end, 396 to 399, so p50 and p95 (index 380) are 1.00; an unsorted read would give 2.00.
    frames[200] = 2.0;
    EXPECT_EQ(PanelBenchmarks::scrollLine(frames), "scroll frame ms: p50 1.00  p95 1.00  max 40.00  over16 2/400");
    EXPECT_GT(PanelBenchmarks::residentMemoryMB(), 0);
}

} // namespace
} // namespace orvel
