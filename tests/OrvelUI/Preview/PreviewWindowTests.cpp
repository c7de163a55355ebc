// The preview window controller, its screen and the search panel's binding, offscreen over a real
// library in a temporary folder: showing and hiding with their deferred steps, the saved size,
// the panel's keys and actions, the card's presentation, and pictures in light and dark.
#include "OrvelUI/PanelTestSupport.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Auth/FakeOwnerCheck.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Preview/PanelPreviewBinding.h"
#include "OrvelUI/Preview/PreviewScreen.h"
#include "OrvelUI/Preview/PreviewWindow.h"
#include "OrvelUI/Preview/PreviewWindowController.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Upper bound in milliseconds for each wait below. QTest::qWaitFor returns as soon as its
// condition holds, so a passing run doesn't spend this time; only a failing one does.
constexpr int deadlineMs = 5000;

// Stands in for the file manager: paths given to showInFolder pile up in shown, so a test can tell
// whether a reveal got that far. open is swallowed without a trace.
class RecordingFiles final : public FileActions {
public:
    std::vector<QString> shown;
    void open(const QString&) override {}
    void showInFolder(const QString& path) override { shown.push_back(path); }
};

// Runs the event loop until every zero-delay step queued before it has run.
void nextTurn() {
    bool ran = false;
    // Zero-delay timers run in the order they were queued, so this one fires after the steps
    // already waiting. The ASSERT leaves only this helper: on a timeout the calling test records
    // the failure and carries on.
    QTimer::singleShot(0, [&] { ran = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, deadlineMs));
}

// Compares red, green and blue one by one and ignores alpha. The tolerance is inclusive: with 3,
// channels of 100 and 103 match while 100 and 104 don't.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Sets up three clips, a scripted lock service and a panel controller. Tests then choose between a
// standalone preview from makePreview, whose closes are counted, and the panel's own from
// attachPanelPreview, which the controller owns and which doesn't touch the count.
class PreviewWindowTest : public test::PanelTest {
protected:
    void SetUp() override {
        // Installed before the base set-up so that anything built there already finds the fixed
        // appearance. Only a pointer to the member is handed over, so TearDown has to clear it
        // before the fixture dies.
        Appearance::setCurrent(&appearance);
        // The default for these tests is to run as if there were no compositor. The tests that
        // sample the entrance animation or check transparent corners turn it on themselves.
        WindowChrome::setCompositingForTesting(false);
        PanelTest::SetUp();
        // A lock service whose password check the test scripts.
        controller.reset();
        // The base's controller is dropped just before this, so it is gone when the lock service
        // is replaced. A new controller is made only once the new service exists; keep that order.
        ownerCheck = std::make_shared<FakeOwnerCheck>();
        lockService = std::make_unique<LockService>(keychain, ownerCheck, [] { return LockService::LockedClips::none; });
        makeController();
        // The rising times fix the order the tests rely on: newest first, so third is selected
        // when the panel opens and moving down gives second, then first.
        first = stored("first clip text", 1000);
        second = stored("second clip text", 2000);
        third = stored("third clip text", 3000);
        loaded();
        model->willOpen();
    }
    // Tears down users before what they use. The preview holds references to the model, the lock
    // service and the defaults, so it goes before the base cleans up. The compositing override and
    // the appearance are process-wide and are cleared last, so they don't leak into another test.
    void TearDown() override {
        preview.reset();
        controller.reset();
        PanelTest::TearDown();
        WindowChrome::setCompositingForTesting(std::nullopt);
        Appearance::setCurrent(nullptr);
    }

    // A preview of its own against a fixed rectangle, counting its closes.
    void makePreview(QRect anchor = {0, 0, 100, 100}) {
        // The anchor is captured by value, so the rectangle stays the same however often it is
        // asked for. The default one ends at x = 100 and leaves the free room on its right.
        preview = std::make_unique<PreviewWindowController>(PreviewWindowController::Source{
            .model = *model,
            .locker = *lockService,
            .anchor = [anchor] { return anchor; },
            .placement = PreviewWindowController::Placement::beside,
            .actions = {},
            .didClose = [this] { ++closes; },
            .defaults = *defaults,
            .owner = nullptr,
            .content = {},
        });
    }
    // The panel's own preview, as the program wires it.
    PreviewWindowController& attachPanelPreview() {
        auto made = PanelPreviewBinding::make(*controller, *defaults, files);
        // The reference is taken before ownership moves to the controller. Moving the unique_ptr
        // doesn't move the object, so it stays valid until the controller is destroyed or gets
        // another preview.
        PreviewWindowController& held = *made;
        controller->setPreview(std::move(made));
        return held;
    }
    // Both halves are needed: during an animated exit the window is still visible although the
    // preview no longer counts as up.
    bool shownAndUp(const PreviewWindowController& p) const {
        return p.previewWindow().isVisible() && p.isUp();
    }

    FixedAppearance appearance{ColorScheme::light, false};
    std::shared_ptr<FakeOwnerCheck> ownerCheck;
    RecordingFiles files;
    std::unique_ptr<PreviewWindowController> preview;
    int closes = 0;
    std::int64_t first = 0, second = 0, third = 0;
};

// ---- Showing and hiding ----

TEST_F(PreviewWindowTest, ShowOrdersTheWindowInAndPresentsTheContentOneTurnLater) {
    makePreview();
    preview->show();
    EXPECT_TRUE(preview->previewWindow().isVisible());
    // Checked before the event loop has run, which is what makes the hidden starting state
    // observable. A wait placed above this line would let the deferred step through.
    EXPECT_FALSE(preview->presentation().isShown()) << "the entrance starts from hidden";
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->presentation().isShown(); }, deadlineMs));
    // The anchor covers x from 0 to 100 on a screen 800 wide: no room on the left, 700 on the
    // right.
    EXPECT_EQ(preview->presentation().side(), PreviewSide::right);
    EXPECT_EQ(preview->previewWindow().windowTitle(), "Tavra Preview");
    EXPECT_TRUE(preview->previewWindow().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(preview->previewWindow().windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
        << "a click may still give it the keyboard";
}

TEST_F(PreviewWindowTest, AHideInTheSameTurnAsAShowWins) {
    makePreview();
    for (const bool animated : {false, true}) {
        // Both rounds share one preview, so the count starts again for each.
        closes = 0;
        preview->show();
        preview->hide(animated);
        // Gives the step deferred by show its chance to run. Had the hide not cancelled it, the
        // content would now be presented in a window that is on its way out.
        nextTurn();
        EXPECT_FALSE(preview->presentation().isShown()) << "animated " << animated;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->previewWindow().isVisible(); }, deadlineMs));
        EXPECT_FALSE(preview->presentation().isShown());
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(PreviewWindowTest, ShowDuringTheExitKeepsTheWindowAndReportsNoClose) {
    makePreview();
    preview->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(*preview); }, deadlineMs));
    preview->hide(true);
    EXPECT_TRUE(preview->hasPendingClose());
    EXPECT_FALSE(preview->presentation().isShown());
    preview->show();
    EXPECT_FALSE(preview->hasPendingClose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->presentation().isShown(); }, deadlineMs));
    // Well past the exit's delay: still up, nothing closed.
    QElapsedTimer elapsed;
    elapsed.start();
    // Three times the close delay, counted from after the second show: a close timer left over
    // from the hide would have fired by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return elapsed.elapsed() > 3 * PreviewWindowController::closeDelay.count(); },
                                deadlineMs));
    EXPECT_TRUE(preview->previewWindow().isVisible());
    EXPECT_EQ(closes, 0);
}

TEST_F(PreviewWindowTest, ASecondHideRestartsTheExitAndClosesOnce) {
    makePreview();
    preview->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(*preview); }, deadlineMs));
    preview->hide(true);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // Spaces the two hides 60 ms apart while the first exit is still pending, so a close from the
    // first timer can be told from one by the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceFirst.elapsed() >= 60; }, deadlineMs));
    QElapsedTimer sinceSecond;
    preview->hide(true);
    sinceSecond.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes > 0; }, deadlineMs));
    // A surviving first timer would close about 60 ms too early and fail here. The 5 ms allow for
    // the stopwatch starting just after the hide and for timer rounding.
    EXPECT_GE(sinceSecond.elapsed(), PreviewWindowController::closeDelay.count() - 5);
    EXPECT_FALSE(preview->previewWindow().isVisible());
    // One more turn, so that a second close queued right behind the first would be counted.
    nextTurn();
    EXPECT_EQ(closes, 1);
}

TEST_F(PreviewWindowTest, HideOfAWindowThatIsNotUpDoesNothing) {
    makePreview();
    preview->hide(true);
    preview->hide(false);
    EXPECT_FALSE(preview->hasPendingClose());
    EXPECT_EQ(closes, 0);
}

TEST_F(PreviewWindowTest, UnderReduceMotionAnAnimatedHideIsImmediate) {
    appearance.setReduceMotion(true);
    makePreview();
    preview->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(*preview); }, deadlineMs));
    preview->hide(true);
    // No wait before this check: with reduced motion the close has to be finished when hide
    // returns, not after the close delay.
    EXPECT_FALSE(preview->previewWindow().isVisible());
    EXPECT_EQ(closes, 1);
}

// ---- The saved size ----

TEST_F(PreviewWindowTest, AnUnusableSavedSizeFallsBackToTheDefault) {
    // The offscreen screen is 800 x 800 and neither side of the anchor has 500 px: the default
    // 820 x 600 is centred and narrowed to 800 - 80; a saved 500 x 400 fits as it is; a tiny one
    // is raised to the minimum.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        QSize size;
    };
    // Unusable values are treated differently from small ones: zero, negative, non-finite or
    // non-text input gives the default, as if nothing were saved, while a positive but tiny size
    // is raised to 460 x 360.
    const Case cases[] = {
        {"nothing saved", std::nullopt, {720, 600}},
        {"a saved size", DefaultsValue("{500, 400}"), {500, 400}},
        {"text that is no size", DefaultsValue("large"), {720, 600}},
        {"zero", DefaultsValue("{0, 0}"), {720, 600}},
        {"negative", DefaultsValue("{-500, 400}"), {720, 600}},
        {"not finite", DefaultsValue("{nan, inf}"), {720, 600}},
        {"a number, not text", DefaultsValue(640.0), {720, 600}},
        {"below the minimum", DefaultsValue("{50, 20}"), {460, 360}},
    };
    // This anchor spans x from 300 to 500, which leaves 300 px on either side.
    makePreview({300, 100, 200, 200});
    for (const Case& c : cases) {
        if (c.stored) {
            defaults->set(PreviewWindowController::sizeKey, *c.stored);
        } else {
            // Keeps the row independent of its place in the table, since a value from an earlier
            // row would otherwise still be stored.
            defaults->remove(PreviewWindowController::sizeKey);
        }
        preview->show();
        // One controller serves all rows, so this also shows that show reads the stored size
        // afresh each time and applies it before returning. The immediate hide below makes the
        // next show a new placement.
        EXPECT_EQ(preview->previewWindow().size(), c.size) << c.name;
        preview->hide(false);
    }
}

TEST_F(PreviewWindowTest, AResizeOfThePanelsPreviewIsRememberedForTheNextOne) {
    controller->show();
    PreviewWindowController& panelPreview = attachPanelPreview();
    controller->togglePreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(panelPreview); }, deadlineMs));
    // As the window manager resizes it for the user.
    panelPreview.previewWindow().resize(640, 420);
    // The size isn't saved during the resize itself, so the test polls for it. The stored form is
    // the same text in braces that the table above reads back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto saved = defaults->object(PreviewWindowController::sizeKey);
            return saved && saved->string() && *saved->string() == "{640, 420}";
        },
        deadlineMs));
    controller->togglePreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panelPreview.previewWindow().isVisible(); }, deadlineMs));
    controller->togglePreview();
    // Read straight after the toggle: the window has to come up at the remembered size, not be
    // corrected a turn later.
    EXPECT_EQ(panelPreview.previewWindow().size(), QSize(640, 420));

    // Another preview (the shelf's) reads the same value.
    makePreview({300, 100, 200, 200});
    preview->show();
    EXPECT_EQ(preview->previewWindow().size(), QSize(640, 420));
}

TEST_F(PreviewWindowTest, ItsOwnPlacementIsNotTakenForAUsersResize) {
    makePreview();
    preview->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(*preview); }, deadlineMs));
    preview->hide(false);
    preview->show();
    QElapsedTimer elapsed;
    elapsed.start();
    // Twice the settling time, so a save set off by either show would have happened. If placement
    // counted as a resize, a width narrowed for one anchor, such as 720 instead of 820, would
    // become the saved size for later previews.
    ASSERT_TRUE(QTest::qWaitFor([&] { return elapsed.elapsed() > 2 * PreviewWindow::resizeSettle.count(); },
                                deadlineMs));
    EXPECT_FALSE(defaults->contains(PreviewWindowController::sizeKey));
}

// ---- The panel's preview ----

TEST_F(PreviewWindowTest, ThePanelsKeysOpenFollowAndCloseThePreview) {
    PreviewWindowController& panelPreview = attachPanelPreview();
    controller->show();
    QLineEdit* field = controller->searchField();
    ASSERT_NE(field, nullptr);
    // The later steps depend on this start: from the newest clip, one Down lands on second.
    ASSERT_EQ(model->selectedID(), third);

    QTest::keyClick(field, Qt::Key_Space, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(panelPreview); }, deadlineMs));
    EXPECT_EQ(field->text(), "") << "Shift+Space types nothing";
    EXPECT_EQ(panelPreview.screen().shownClipID(), third);

    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(model->selectedID(), second);
    // No wait here: the screen follows a selection change within the key press itself.
    EXPECT_EQ(panelPreview.screen().shownClipID(), second);

    // Esc takes the preview first, then the panel.
    QTest::keyClick(field, Qt::Key_Escape);
    // The preview stops being up at once, while its window stays until the exit ends. The wait
    // further down is for the window.
    EXPECT_FALSE(panelPreview.isUp());
    EXPECT_TRUE(controller->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panelPreview.previewWindow().isVisible(); }, deadlineMs));

    // Ctrl+Y toggles just as Shift+Space does, and is pressed twice to cover both directions.
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(panelPreview); }, deadlineMs))
        << "panel visible " << controller->isVisible() << " monitor " << controller->hasKeyMonitor() << " window "
        << panelPreview.previewWindow().isVisible() << " shown " << panelPreview.presentation().isShown();
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(panelPreview.isUp());

    // With search text, Shift+Space is a space.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panelPreview.previewWindow().isVisible(); }, deadlineMs));
    // The exit was waited out first, so the final visibility check can't be confused by the
    // earlier preview still leaving.
    QTest::keyClicks(field, "clip");
    QTest::keyClick(field, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "clip ");
    EXPECT_FALSE(panelPreview.previewWindow().isVisible());
}

TEST_F(PreviewWindowTest, ClosingThePanelTakesThePreviewAtOnce) {
    PreviewWindowController& panelPreview = attachPanelPreview();
    controller->show();
    controller->togglePreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(panelPreview); }, deadlineMs));
    controller->close(true);
    // Checked without running the event loop: a preview left to its own exit delay would outlast
    // the panel and still be visible here.
    EXPECT_FALSE(panelPreview.previewWindow().isVisible());
}

TEST_F(PreviewWindowTest, TogglePreviewWithoutASelectedClipDoesNothing) {
    PreviewWindowController& panelPreview = attachPanelPreview();
    controller->show();
    model->setSelectedID(std::nullopt);
    controller->togglePreview();
    // A selection can name a clip that isn't in the results. The toggle has to treat it like no
    // selection, and the extra turn below would bring out any deferred show.
    model->setSelectedID(999'999); // not among the results
    controller->togglePreview();
    nextTurn();
    EXPECT_FALSE(panelPreview.previewWindow().isVisible());
}

TEST_F(PreviewWindowTest, TheActionsMoveTheSelectionAndTheScreenFollows) {
    PreviewWindowController& panelPreview = attachPanelPreview();
    controller->show();
    controller->togglePreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAndUp(panelPreview); }, deadlineMs));
    const PreviewActions& actions = panelPreview.screen().actions();
    // Steps run from newest to oldest: third to second, then to first, where one more next changes
    // nothing instead of wrapping round. previous then goes back to second.
    actions.next();
    EXPECT_EQ(panelPreview.screen().shownClipID(), second);
    EXPECT_TRUE(panelPreview.screen().document()->isVisible()) << "the new document is on screen";
    actions.next();
    actions.next(); // stays on the last
    EXPECT_EQ(panelPreview.screen().shownClipID(), first);
    actions.previous();
    EXPECT_EQ(model->selectedID(), second);

    // Nothing selected: the card says so.
    model->setSelectedID(std::nullopt);
    // Clearing the selection leaves the preview up with an empty card; only close, further down,
    // takes it away.
    EXPECT_EQ(panelPreview.screen().shownClipID(), std::nullopt);
    EXPECT_EQ(panelPreview.screen().document()->accessibleName(), PreviewScreen::emptyTitle);
    EXPECT_TRUE(panelPreview.screen().document()->isVisible());

    // The screen's close is the controller's own hide.
    model->setSelectedID(third);
    actions.close();
    EXPECT_FALSE(panelPreview.isUp());
}

TEST_F(PreviewWindowTest, RevealShowsTheFilesOrSaysThereAreNone) {
    PreviewWindowController& panelPreview = attachPanelPreview();
    controller->show();
    // Works without the preview being on screen. The selected clip is plain text with no files, so
    // the action ends in a toast and the panel stays open.
    panelPreview.screen().actions().reveal();
    EXPECT_TRUE(files.shown.empty());
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(model->toast()->message, "Nothing to reveal");
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PreviewWindowTest, UnlockHoldsThePanelOpenOnlyUntilTheCheckEnds) {
    const PreviewActions actions = PanelPreviewBinding::actions(*controller, files);
    for (const auto outcome : {OwnerCheck::Outcome::success, OwnerCheck::Outcome::failure,
                               OwnerCheck::Outcome::cancelled}) {
        // Locks again in each round, because the successful one may have left the service
        // unlocked.
        lockService->lock();
        // The answer has to be queued before unlock asks for it. The count taken next lets the
        // test prove that exactly one check was made per call.
        ownerCheck->enqueue({outcome, outcome == OwnerCheck::Outcome::success ? "" : "no"});
        const std::size_t calls = ownerCheck->callCount();
        actions.unlock();
        // Read before the event loop runs, while the check is still open. The hold must also be
        // released on failure and cancellation, or the panel would stay held open.
        EXPECT_TRUE(controller->holdOpen) << rawValue(outcome);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->holdOpen; }, deadlineMs)) << rawValue(outcome);
        EXPECT_EQ(ownerCheck->callCount(), calls + 1);
        EXPECT_EQ(ownerCheck->reasons().back(), PanelPreviewBinding::unlockReason);
    }
}

TEST_F(PreviewWindowTest, ActionsDoNothingOnceThePanelIsGone) {
    const PreviewActions actions = PanelPreviewBinding::actions(*controller, files);
    // The actions were made from a controller that is now destroyed, so each call has to notice
    // that and return. The model and the owner check belong to the fixture and outlive it, which
    // is why they can still be inspected.
    controller.reset();
    actions.paste();
    actions.copy();
    actions.next();
    actions.unlock();
    actions.reveal();
    EXPECT_EQ(ownerCheck->callCount(), 0U);
    EXPECT_FALSE(model->toast());
}

// ---- The screen ----

TEST(PreviewScreenFrames, HiddenCardsComeFromTheAnchorsSide) {
    struct Case {
        bool shown;
        PreviewSide side;
        bool reduceMotion;
        PreviewScreen::Frame frame;
    };
    // A frame lists opacity, scale, horizontal offset and vertical offset. A card to the right of
    // its anchor starts 16 px further left, one to the left starts 16 px further right, and a
    // centred one moves only vertically. Reduced motion keeps the fade and drops scale and
    // offsets.
    const Case cases[] = {
        {true, PreviewSide::right, false, {1, 1, 0, 0}},
        {true, PreviewSide::center, true, {1, 1, 0, 0}},
        {false, PreviewSide::right, false, {0, 0.97, -16, 0}},
        {false, PreviewSide::left, false, {0, 0.97, 16, 0}},
        {false, PreviewSide::center, false, {0, 0.97, 0, 10}},
        {false, PreviewSide::right, true, {0, 1, 0, 0}},
        {false, PreviewSide::center, true, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewScreen::presentationFrame(c.shown, c.side, c.reduceMotion), c.frame)
            << c.shown << " " << static_cast<int>(c.side) << " " << c.reduceMotion;
    }
    EXPECT_EQ(PreviewScreen::presentationMotion(true, true).durationMs, 120);
    EXPECT_EQ(PreviewScreen::presentationMotion(false, true).durationMs, 100);
    // The springs settle in under half a second and overshoot a little on the way in.
    const Motion in = PreviewScreen::presentationMotion(true, false);
    EXPECT_GT(in.durationMs, 200);
    EXPECT_LT(in.durationMs, 600);
    double peak = 0;
    // Samples the curve at 101 points from 0 to 1. A peak above 1 is the overshoot, and the last
    // check makes sure the card still lands exactly on its final frame.
    for (int i = 0; i <= 100; ++i) {
        peak = std::max(peak, in.curve.valueForProgress(i / 100.0));
    }
    EXPECT_GT(peak, 1.0);
    EXPECT_DOUBLE_EQ(in.curve.valueForProgress(1), 1.0);
}

TEST_F(PreviewWindowTest, WithACompositorTheCardGrowsAndSlidesIn) {
    WindowChrome::setCompositingForTesting(true);
    for (const bool reduceMotion : {false, true}) {
        appearance.setReduceMotion(reduceMotion);
        makePreview();
        preview->show();
        EXPECT_EQ(preview->screen().currentFrame().opacity, 0);
        // The entrance begins a turn after show. Without waiting for its start, the next wait
        // would find nothing presenting and end before a single frame was sampled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->screen().isPresenting(); }, deadlineMs));
        bool sawMiddle = false;
        bool sawSlide = false;
        bool sawScale = false;
        // The condition doubles as a sampler: each poll notes what the current frame shows, and
        // the wait ends when the animation does. The slide is looked for as a negative dx because
        // the default anchor puts the card on the right.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const PreviewScreen::Frame frame = preview->screen().currentFrame();
                sawMiddle |= frame.opacity > 0 && frame.opacity < 1;
                sawSlide |= frame.dx < 0;
                sawScale |= frame.scale != 1;
                return !preview->screen().isPresenting();
            },
            deadlineMs));
        EXPECT_EQ(preview->screen().currentFrame(), PreviewScreen::Frame{}) << reduceMotion;
        EXPECT_TRUE(sawMiddle) << reduceMotion;
        // With reduced motion neither a slide nor a scale may appear in any sampled frame; only
        // the fade is left.
        EXPECT_EQ(sawSlide, !reduceMotion);
        EXPECT_EQ(sawScale, !reduceMotion);
        ASSERT_NE(preview->screen().document(), nullptr);
        EXPECT_TRUE(preview->screen().document()->isVisible()) << "the live card is back after the entrance";

        // And out again.
        preview->hide(true);
        // Waits for both the window and the animation to finish, so the frame read next is the
        // final one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !preview->previewWindow().isVisible() && !preview->screen().isPresenting(); }, deadlineMs));
        EXPECT_EQ(preview->screen().currentFrame().opacity, 0);
        preview.reset();
    }
}

// Pictures of the screen in light and dark, with a clip and with nothing selected, written to
// TAVRA_SNAPSHOT_DIR (default: a folder in the temporary directory), with a few probes.
TEST_F(PreviewWindowTest, SnapshotsInLightAndDark) {
    WindowChrome::setCompositingForTesting(true);
    const QString folder = qEnvironmentVariableIsSet("TAVRA_SNAPSHOT_DIR")
                               ? qEnvironmentVariable("TAVRA_SNAPSHOT_DIR")
                               : QDir::temp().filePath(QStringLiteral("tavra-preview-window-snapshots"));
    QDir().mkpath(folder);
    PreviewPresentation presentation;
    // Built directly on the model, without a controller or window placement. The presentation is
    // declared first so that it outlives the screen using it.
    PreviewScreen screen(*model, presentation, *lockService, {});
    screen.resize(640, 420);
    presentation.setShown(true);
    // A picture taken during the entrance would catch the card faded or shifted, so the animation
    // has to be over first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isPresenting(); }, deadlineMs));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        for (const bool selected : {true, false}) {
            model->setSelectedID(selected ? std::optional(third) : std::nullopt);
            screen.show(); // catches up with the selection
            QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels; clearing it makes the alpha check at the corner
            // meaningful.
            image.fill(Qt::transparent);
            // DrawChildren leaves out the widget's window background, which would otherwise fill
            // the corners the card doesn't cover.
            screen.render(&image, {}, {}, QWidget::DrawChildren);
            EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "outside the rounded corner";
            // Row 4 at the middle of the width lies below the top edge and above row 10, where the
            // search for the title begins.
            EXPECT_TRUE(near(image.pixelColor(screen.width() / 2, 4), Theme::windowBackground.current()))
                << "the card's background";
            EXPECT_TRUE(near(image.pixelColor(screen.width() / 2, screen.height() - 1), Theme::hairline.current(), 40))
                << "the hairline at the bottom edge";
            EXPECT_TRUE(screen.document()->isVisible());
            // Something is drawn on the card: the clip's title at the top, or the empty state's
            // symbol and words in the middle.
            const int top = selected ? 10 : screen.height() / 2 - 50;
            // Scans 100 rows and stops at the first pixel that differs from the background by more
            // than 60 in some channel, so faint shading doesn't count as ink. For the empty card
            // of height 420 the rows are 160 to 259.
            bool inked = false;
            for (int y = top; y < top + 100 && !inked; ++y) {
                for (int x = 10; x < screen.width() - 10 && !inked; ++x) {
                    inked = !near(image.pixelColor(x, y), Theme::windowBackground.current(), 60);
                }
            }
            EXPECT_TRUE(inked) << (selected ? "title" : "empty state");
            EXPECT_TRUE(image.save(folder + (selected ? "/preview-screen" : "/preview-screen-empty") + suffix));
            // Hidden again so that the show in the next round is a real one and picks up the new
            // selection.
            screen.hide();
        }
    }
}

} // namespace
} // namespace orvel
