// The Paste Stack's card over the stack on fakes of the desktop (the stack alone is tested with the
// services), and the card's state, drawing and motion offscreen.
#include "../OrvelServices/PasteStackTestSupport.h"
#include "OrvelUI/Stack/StackHUD.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Stack/StackHUDView.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QDir>
#include <QImage>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace test;

// Checks the Paste Stack from its queue up to the pixels of its card. The first tests drive a
// stack on fake desktop services with a StackHUD following it, so a press or a copy has to reach
// the pasted texts, the clipboard and the card's status line. The rest need no stack: they set a
// StackHUDState on a StackHUDModel, whose view draws it, or ask StackHUDView::sceneAt for the
// scene at a chosen point between two states. Tests of running animations move the animation's
// clock by hand instead of waiting. Appearance and compositing are process-wide settings, so the
// tests that replace them put them back.
class PasteStackTest : public PasteStackFixture {
protected:
    // The base fixture is set up first, and the card follows the stack before a test starts it, so
    // no state change is missed.
    void SetUp() override {
        PasteStackFixture::SetUp();
        hud.follow(stack);
    }
    // As a member of the derived class the card is destroyed before the base fixture's members.
    StackHUD hud;
};

TEST_F(PasteStackTest, ThreeQuickPressesPasteThreeEntriesInOrderAndTheClipboardComesBack) {
    // Copied before the start so there is something to restore; the end of the test expects this
    // text back.
    copy("before the stack");
    stack.start({entry("first", 1), entry("second", 2), entry("third")});
    ASSERT_TRUE(stack.isActive());
    EXPECT_EQ(pasteboard.string(), "first");
    ASSERT_TRUE(press());
    ASSERT_TRUE(press()); // both while the first advance is pending
    ASSERT_TRUE(press());
    // One of the three presses is being handled and the other two are kept for later: 3 - 1 = 2.
    // None is dropped for coming too early.
    EXPECT_EQ(stack.waitingPresses(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasted.size() == 3 && stack.queue().isFinished(); }, 3000));
    EXPECT_EQ(pasted, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(stack.waitingPresses(), 0);
    // The third entry was made without an id, so only 1 and 2 are reported.
    EXPECT_EQ(stack.hotKeyPresses(), 3);
    // Each stored clip once, after its paste; the captured one not at all.
    EXPECT_EQ(pastedClips, (std::vector<std::int64_t>{1, 2}));
    // A finished queue does not end the stack at once. In the time between, the card reads "Done"
    // and the old clipboard is not yet back, which is why the end is awaited separately below.
    EXPECT_EQ(hud.model().state().statusText(), "Done");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, 3000));
    EXPECT_EQ(pasteboard.string(), "before the stack");
    EXPECT_FALSE(stack.holdsHotKey());
    EXPECT_FALSE(press()) << "Ctrl+V belongs to the desktop again";
    // start, two advances and the restore each wrote once
    EXPECT_EQ(acknowledged, 4);
}

TEST_F(PasteStackTest, CopiesCollectedOneByOnePasteBackInTheOrderTheyWereCopied) {
    copy("what was there");
    // Starts with no entries, so the stack is filled only by the copies that follow.
    stack.toggle();
    ASSERT_TRUE(stack.isActive());
    EXPECT_EQ(hud.model().state().statusText(), "Collecting");
    copy("A");
    copy("B");
    copy("C");
    // Each copy replaces the clipboard, yet the next Ctrl+V must paste the oldest entry not yet
    // pasted. After copying C, the clipboard therefore holds A again.
    EXPECT_EQ(pasteboard.string(), "A") << "a later copy puts the current entry back";
    EXPECT_EQ(hud.model().state().statusText(), "3 left");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(press());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack.isActive(); }, 3000));
    EXPECT_EQ(pasted, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(pasteboard.string(), "what was there");
    // Entries collected from copies carry no stored clip's id, so there is no clip to report as
    // pasted.
    EXPECT_TRUE(pastedClips.empty());
}

TEST_F(PasteStackTest, TheCloseButtonEndsTheStack) {
    stack.start({entry("a"), entry("b")});
    ASSERT_NE(hud.view(), nullptr);
    // Checks that the callback holds a function before calling it; calling an empty one would
    // throw instead of failing the test.
    ASSERT_TRUE(hud.onClose);
    hud.onClose();
    EXPECT_FALSE(stack.isActive());
}

// The fields of a state are the titles still to paste, the number pasted and the total. The number
// left is the total minus the pasted: 7 - 2 = 5. Empty titles alone do not tell the two ends
// apart: a total of 0 means collecting, 3 of 3 means done.
TEST(StackHUDState, StatusTextAndTheRowsShown) {
    struct Case {
        StackHUDState state;
        std::string status;
        bool finished;
    };
    const Case cases[] = {
        {{{}, 0, 0}, "Collecting", false},
        {{{"a", "b", "c", "d", "e"}, 2, 7}, "5 left", false},
        {{{"a"}, 0, 1}, "1 left", false},
        {{{}, 3, 3}, "Done", true},
    };
    for (const Case& c : cases) {
        // The status comes from the counts, not from the number of titles.
        EXPECT_EQ(c.state.statusText(), c.status);
        EXPECT_EQ(c.state.isFinished(), c.finished);
    }

    // More titles make a taller card, up to three rows and the more-line.
    StackHUDModel model;
    StackHUDView view(model, [] {});
    // Filled in the order of the states below, so the indexes used later are 1 for one title, 2
    // for three, 3 for four, 4 for six and 5 for done.
    std::vector<int> heights;
    for (const StackHUDState& state : {StackHUDState{{}, 0, 0}, StackHUDState{{"a"}, 0, 1},
                                        StackHUDState{{"a", "b", "c"}, 0, 3}, StackHUDState{{"a", "b", "c", "d"}, 0, 4},
                                        StackHUDState{{"a", "b", "c", "d", "e", "f"}, 0, 6},
                                        StackHUDState{{}, 3, 3}}) {
        model.setState(state);
        // The margin is on both sides of the card, and the width is the same for any of these
        // states; only the height depends on the content.
        EXPECT_EQ(view.sizeHint().width(), StackHUDView::cardWidth + 2 * StackHUDView::outerMargin);
        heights.push_back(view.sizeHint().height());
        // The accessible name has to follow the status, since it is how a screen reader learns the
        // count.
        EXPECT_EQ(view.accessibleName().toStdString(), "Paste Stack, " + state.statusText());
    }
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_LT(heights[2], heights[3]);
    EXPECT_EQ(heights[3], heights[4]) << "beyond three titles only the more-line's count changes";
    EXPECT_LT(heights[5], heights[1]) << "a finished stack has no middle section";
}

TEST(StackHUDPlacement, TopRightOfTheFreeAreaSixteenFromTheRightTwelveFromTheTop) {
    // The right edge is 0 + 1280, so x = 1280 - 16 - 302 = 962, and y = 30 + 12 = 42. The free
    // area starts at y 30 here, and the distance counts from there, not from the top of the
    // screen.
    EXPECT_EQ(StackHUD::placement(QRect(0, 30, 1280, 994), QSize(302, 150)), QRect(962, 42, 302, 150));
    // An area that does not start at x 0, as on a second monitor: x = 1280 + 1920 - 16 - 302 =
    // 2882. Leaving out the area's own left edge would put the card on the wrong monitor.
    EXPECT_EQ(StackHUD::placement(QRect(1280, 0, 1920, 1080), QSize(302, 90)), QRect(2882, 12, 302, 90));
}

TEST(StackHUDModel, AnEqualStateIsStoredWithoutASignal) {
    StackHUDModel model;
    int changes = 0;
    QObject::connect(&model, &StackHUDModel::changed, [&] { ++changes; });
    // A new model already holds the empty state, so setting it again is no change.
    model.setState({{}, 0, 0});
    EXPECT_EQ(changes, 0);
    model.setState({{"a"}, 0, 1});
    model.setState({{"a"}, 0, 1});
    // Of the two equal calls only the first counts. A repeated signal would make the view start a
    // change with nothing to show.
    EXPECT_EQ(changes, 1);
}

// Pictures of the card with no, one and five entries and when done, in light and dark, for
// people to look at, written to TAVRA_SNAPSHOT_DIR (default: a folder in the temporary directory).
TEST(StackHUDView, SnapshotsInLightAndDark) {
    const QString folder = qEnvironmentVariableIsSet("TAVRA_SNAPSHOT_DIR")
                               ? qEnvironmentVariable("TAVRA_SNAPSHOT_DIR")
                               : QDir::temp().filePath(QStringLiteral("tavra-stack-snapshots"));
    QDir().mkpath(folder);
    FixedAppearance appearance;
    // Set before a view is made, because the colours are resolved through the current appearance.
    // Only a pointer is handed over, so the local object has to outlive its use.
    Appearance::setCurrent(&appearance);
    const std::pair<const char*, StackHUDState> states[] = {
        {"collecting", {{}, 0, 0}},
        {"one", {{"maya.lindgren@fernhollow.example"}, 0, 1}},
        {"five", {{"27 Alder Row, Suite 4, Millbrook", "+1 (503) 555-0176", "Thanks!",
                   "A title long enough to be cut at the end of its row with an ellipsis", "fifth"},
                  2, 7}},
        {"done", {{}, 3, 3}},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        const QColor desk = scheme == ColorScheme::dark ? QColor(0x3A, 0x3D, 0x45) : QColor(0xC9, 0xCD, 0xD6);
        for (const auto& [name, state] : states) {
            StackHUDModel model;
            model.setState(state);
            StackHUDView view(model, [] {});
            // The view is never shown here, so no window or layout gives it a size.
            view.resize(view.sizeHint());
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(desk);
            // Leaving out DrawWindowBackground keeps the desk colour wherever the card itself
            // paints nothing, which the corner check below relies on.
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // The card's own fill just inside its left edge, below the header; the desk in the corner.
            EXPECT_EQ(image.pixelColor(6, view.height() / 2).rgb(), Theme::surface.resolve(scheme).rgb()) << name;
            // A corner in another colour would mean the view paints over its transparent margin.
            EXPECT_EQ(image.pixelColor(0, 0).rgb(), desk.rgb()) << name;
            const QString file = folder + QStringLiteral("/stack-") + QString::fromLatin1(name) +
                                 (scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            EXPECT_TRUE(image.save(file));
        }
    }
    // Must come before the local appearance goes out of scope, or later tests would read a
    // dangling pointer. The checks above are EXPECTs, which do not leave the test early, so a
    // failed one still gets here.
    Appearance::setCurrent(nullptr);
}

// ---- The card's motion ----

// What of a scene can be seen: the parts drawn with some opacity, where and how opaque.
struct Seen {
    // The index tells which row slot a rectangle belongs to, so a row that moved into another's
    // place does not compare as equal.
    std::vector<std::pair<std::size_t, QRectF>> rows;
    std::vector<double> rowOpacity;
    QRectF explanation, more, progress, footer;
    double fraction = 0;

    explicit Seen(const StackHUDView::Scene& scene) {
        for (const auto& row : scene.rows) {
            if (row.opacity > 0) {
                rows.emplace_back(row.index, row.rect);
                rowOpacity.push_back(row.opacity);
            }
        }
        // A part with opacity 0 may have any rectangle in the scene. Turning it into an empty one
        // makes scenes equal when they look equal.
        explanation = scene.explanationOpacity > 0 ? scene.explanation : QRectF();
        more = scene.moreOpacity > 0 ? scene.more : QRectF();
        progress = scene.progressOpacity > 0 ? scene.progress : QRectF();
        fraction = scene.progressOpacity > 0 ? scene.fraction : 0;
        // The footer has no opacity to test, so it is taken as it is.
        footer = scene.footer;
    }
    // Compares the members above and nothing more: titles, symbols, the status text and the card's
    // height are not part of it and have their own checks.
    bool operator==(const Seen&) const = default;
};

// A change from a state to itself, at its end, is the card at rest.
StackHUDView::Scene rest(const StackHUDState& state) { return StackHUDView::sceneAt(state, state, 1, true); }

const StackHUDState collecting{{}, 0, 0};
const StackHUDState three{{"a", "b", "c"}, 0, 3};
// The state three after one paste: a has gone, and 1 of 3 is pasted.
const StackHUDState twoLeft{{"b", "c"}, 1, 3};
const StackHUDState five{{"a", "b", "c", "d", "e"}, 2, 7};
// The state five after one paste, from 2 to 3 of 7. There are still more titles than rows, so the
// more-line stays.
const StackHUDState fourLeft{{"b", "c", "d", "e"}, 3, 7};
const StackHUDState done{{}, 3, 3};

TEST(StackHUDMotion, EveryChangeStartsFromWhatWasShownAndEndsAtRestInTheNewState) {
    const std::pair<StackHUDState, StackHUDState> changes[] = {
        {collecting, {{"a"}, 0, 1}}, {three, twoLeft}, {five, fourLeft}, {fourLeft, {{"e"}, 6, 7}},
        {twoLeft, done},             {done, three},    {three, five},
    };
    // The pairs cover a first copy, single pastes with and without the more-line, several pastes
    // at once, finishing, starting again after the end, and several copies.
    for (const auto& [from, to] : changes) {
        const std::string name = from.statusText() + " to " + to.statusText();
        for (const bool slide : {true, false}) {
            EXPECT_TRUE(Seen(StackHUDView::sceneAt(from, to, 1, slide)) == Seen(rest(to))) << name << slide;
            // A spring passes its end a little: parts glide a touch beyond, nothing comes back.
            const StackHUDView::Scene past = StackHUDView::sceneAt(from, to, 1.02, slide);
            // Only the number of visible rows is compared, as positions may lie slightly past
            // their end. An opacity carried on beyond 1 must not bring a leaving row back.
            EXPECT_EQ(Seen(past).rows.size(), Seen(rest(to)).rows.size()) << name;
        }
        // Taken with sliding only. Without it, positions and the bar's fraction are at their new
        // values from the start, so they would not match the old state.
        const Seen start(StackHUDView::sceneAt(from, to, 0, true));
        const Seen before(rest(from));
        // Compares places, not titles, because a row that stays shows its new title from the first
        // frame.
        EXPECT_TRUE(start.rows == before.rows) << name;
        EXPECT_EQ(start.explanation, before.explanation) << name;
        EXPECT_EQ(start.more, before.more) << name;
        EXPECT_EQ(start.progress, before.progress) << name;
        EXPECT_DOUBLE_EQ(start.fraction, before.fraction) << name;
        EXPECT_EQ(start.footer, before.footer) << name;
    }
}

TEST(StackHUDMotion, ARowLeavesByFadingWhileMovingUpAndOnlyFadesUnderReduceMotion) {
    // A paste of three: the third row goes, the progress bar fills from 0 to a third.
    const StackHUDView::Scene before = rest(three);
    const QRectF third = before.rows[2].rect;
    for (const bool slide : {true, false}) {
        const StackHUDView::Scene half = StackHUDView::sceneAt(three, twoLeft, 0.5, slide);
        // Two rows stay and the leaving one is still drawn, so the scene has three although the
        // new state has two titles.
        ASSERT_EQ(half.rows.size(), 3u);
        EXPECT_EQ(half.rows[2].title, "c") << "the leaving row keeps what it showed";
        EXPECT_DOUBLE_EQ(half.rows[2].opacity, 0.5);
        // Halfway through, the row has moved up by half its own height. Without sliding it stays
        // where it was and only its opacity changes.
        EXPECT_DOUBLE_EQ(half.rows[2].rect.top(), slide ? third.top() - third.height() / 2 : third.top());
        // The rows that stay show their new titles at once, fully drawn.
        EXPECT_EQ(half.rows[0].title, "b");
        EXPECT_EQ(half.rows[0].opacity, 1);
        // The bar goes from 0/3 to 1/3, so halfway it is at 1/6. Without sliding it is at 1/3 at
        // once.
        EXPECT_DOUBLE_EQ(half.fraction, slide ? 1.0 / 6 : 1.0 / 3);
        // The footer glides up to its new place, or is there at once.
        const double from = before.footer.top();
        const double to = rest(twoLeft).footer.top();
        EXPECT_DOUBLE_EQ(half.footer.top(), slide ? (from + to) / 2 : to);
    }
    // A copy while collecting: the explanation fades out where it is, the first row fades in.
    const StackHUDView::Scene first = StackHUDView::sceneAt(collecting, {{"a"}, 0, 1}, 0.25, true);
    // Both fades run over the same time: at 0.25 the explanation has 0.75 left and the new row has
    // reached 0.25.
    EXPECT_DOUBLE_EQ(first.explanationOpacity, 0.75);
    EXPECT_EQ(first.explanation, rest(collecting).explanation);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(first.rows[0].opacity, 0.25);
    // A row that comes in does not move; it fades in at its final place.
    EXPECT_EQ(first.rows[0].rect, rest({{"a"}, 0, 1}).rows[0].rect);
}

TEST(StackHUDMotion, TheSymbolIsReplacedWithTheChangeAndTheBadgeCountsToTheNewNumber) {
    struct Case {
        const char* name;
        StackHUDState from, to;
        double t;
        bool slide;
        // The symbols expected at that moment, each as finished, scale and opacity.
        std::vector<StackHUDView::Scene::Symbol> symbols;
    };
    const Case cases[] = {
        // The last paste: the stack's symbol goes out in the first half, the check mark comes in.
        {"start", twoLeft, done, 0, true, {{false, 1, 1}}},
        {"going", twoLeft, done, 0.25, true, {{false, 0.8, 0.5}}},
        {"coming", twoLeft, done, 0.75, true, {{true, 0.8, 0.5}}},
        {"end", twoLeft, done, 1, true, {{true, 1, 1}}},
        // Under Reduce Motion it only fades; a change that keeps the symbol leaves it alone.
        {"reduced", done, three, 0.25, false, {{true, 1, 0.5}}},
        {"kept", three, twoLeft, 0.5, true, {{false, 1, 1}}},
    };
    for (const Case& c : cases) {
        const auto drawn = StackHUDView::sceneAt(c.from, c.to, c.t, c.slide).symbols;
        // An ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(drawn.size(), c.symbols.size()) << c.name;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].finished, c.symbols[i].finished) << c.name;
            EXPECT_NEAR(drawn[i].scale, c.symbols[i].scale, 1e-9) << c.name;
            EXPECT_NEAR(drawn[i].opacity, c.symbols[i].opacity, 1e-9) << c.name;
        }
    }

    const auto status = [](const StackHUDState& from, const StackHUDState& to, double t) {
        return StackHUDView::sceneAt(from, to, t, true).status;
    };
    // The number between is rounded: from 3 to 2 it is 2.75 at 0.25, shown as 3, and 2.25 at 0.75,
    // shown as 2.
    EXPECT_EQ(status(three, twoLeft, 0.25), "3 left");
    EXPECT_EQ(status(three, twoLeft, 0.75), "2 left");
    // From 3 to 5, halfway: 3 + 2 * 0.5 = 4.
    EXPECT_EQ(status(three, five, 0.5), "4 left") << "through the numbers between";
    EXPECT_EQ(status(three, five, 1), "5 left");
    // Words change at once.
    EXPECT_EQ(status(twoLeft, done, 0.1), "Done");
    // There is no number in "Collecting" to count from, so the new one is shown straight away.
    EXPECT_EQ(status(collecting, three, 0.1), "3 left");
}

class StackHUDMotionTest : public ::testing::Test {
protected:
    void SetUp() override { Appearance::setCurrent(&appearance); }
    // Runs after a failed ASSERT too, so neither the pointer to this fixture's appearance nor a
    // forced compositing value reaches the next test.
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        WindowChrome::setCompositingForTesting(std::nullopt);
    }
    // Moving the clock to the end stops the animation and lets its finishing steps run, without
    // waiting for real time.
    static void finish(QAbstractAnimation* animation) { animation->setCurrentTime(animation->totalDuration()); }

    FixedAppearance appearance;
};

TEST_F(StackHUDMotionTest, AChangeOnScreenSpringsAndReduceMotionTakesTheShortEaseOut) {
    for (const bool reduced : {false, true}) {
        appearance.setReduceMotion(reduced);
        StackHUDModel model;
        // Set before the view exists, so the view starts at rest in this state and the next one is
        // the only change.
        model.setState(three);
        StackHUDView view(model, [] {});
        view.resize(view.sizeHint());
        // Needed for an animation to start: a hidden card goes straight to its new state.
        view.show();
        model.setState(twoLeft);
        QVariantAnimation* change = view.change();
        ASSERT_NE(change, nullptr) << reduced;
        EXPECT_EQ(change->state(), QAbstractAnimation::Running);
        const Motion expected = StackHUDView::changeMotion(reduced);
        EXPECT_EQ(change->duration(), expected.durationMs);
        // The spring needs its own easing function, which Qt reports as Custom.
        EXPECT_EQ(change->easingCurve().type(), reduced ? QEasingCurve::OutCubic : QEasingCurve::Custom);
        if (reduced) {
            EXPECT_EQ(change->duration(), Motions::reducedDurationMs);
        } else {
            // Response 0.3 s at 0.85 damping: a little under half a second to settle.
            EXPECT_GT(change->duration(), 300);
            EXPECT_LT(change->duration(), 600);
        }
        // The card takes its new size at once; what is inside moves.
        StackHUDModel settled;
        settled.setState(twoLeft);
        // A view made in the new state gives the size to expect, so the hint must not depend on
        // the change still running.
        EXPECT_EQ(view.sizeHint(), StackHUDView(settled, [] {}).sizeHint());
        // Half of the time is not half of the way, because the motion is eased. The checks below
        // therefore ask only for values between the two ends.
        change->setCurrentTime(change->duration() / 2);
        const StackHUDView::Scene middle = view.scene();
        ASSERT_EQ(middle.rows.size(), 3u);
        EXPECT_GT(middle.rows[2].opacity, 0);
        EXPECT_LT(middle.rows[2].opacity, 1);
        // Both sides are booleans: the row must be higher than at rest exactly when motion is not
        // reduced.
        EXPECT_EQ(middle.rows[2].rect.top() < rest(three).rows[2].rect.top(), !reduced) << "moves up unless reduced";

        finish(change);
        EXPECT_TRUE(Seen(view.scene()) == Seen(rest(twoLeft))) << reduced;
        // The drawn height changes during the motion and has to end at the height the layout asks
        // for.
        EXPECT_DOUBLE_EQ(view.scene().height, view.sizeHint().height());
        EXPECT_EQ(view.scene().rows.size(), 2u) << "the leaving row is gone";
    }
}

TEST_F(StackHUDMotionTest, AHiddenCardChangesAtRestAndAChangeDuringAChangeEndsAtTheLatestState) {
    StackHUDModel model;
    StackHUDView view(model, [] {});
    model.setState(five);
    EXPECT_EQ(view.change(), nullptr) << "nothing moves on a card nobody sees";
    EXPECT_TRUE(Seen(view.scene()) == Seen(rest(five)));

    view.resize(view.sizeHint());
    view.show();
    model.setState(fourLeft);
    ASSERT_NE(view.change(), nullptr);
    // Leaves the first change a third of the way through, so the next state arrives while rows are
    // still moving.
    view.change()->setCurrentTime(view.change()->duration() / 3);
    model.setState(done);
    ASSERT_NE(view.change(), nullptr);
    finish(view.change());
    // The interrupted change must leave nothing behind, neither a row of fourLeft nor its
    // more-line.
    EXPECT_TRUE(Seen(view.scene()) == Seen(rest(done)));
    EXPECT_TRUE(view.scene().rows.empty());
}

TEST_F(StackHUDMotionTest, TheWindowFadesInAndOutWithACompositorAndShowsAtOnceWithout) {
    for (const bool compositing : {true, false}) {
        // Overrides what the desktop reports, so both ways run on any machine.
        WindowChrome::setCompositingForTesting(compositing);
        StackHUD hud;
        hud.show({"a", "b"}, 0, 2);
        ASSERT_NE(hud.window(), nullptr);
        EXPECT_TRUE(hud.window()->isVisible());
        // Window opacity needs a compositor to have an effect, so without one there is no fade at
        // all.
        EXPECT_EQ(hud.fade() != nullptr, compositing);
        if (hud.fade() != nullptr) {
            EXPECT_EQ(hud.fade()->duration(), StackHUD::fadeInMs);
            finish(hud.fade());
        }
        // Holds in both rounds: the finished fade ends at 1, and without a fade the window is
        // opaque from the start.
        EXPECT_DOUBLE_EQ(hud.window()->windowOpacity(), 1);
        const QRect placed = hud.window()->geometry();

        // A paste while shown: same corner; the window holds the old, taller card while it
        // shrinks and takes the new size at the end.
        hud.show({"b"}, 1, 2);
        // The window is already up, so a new state changes only the card inside it and does not
        // fade the window again.
        EXPECT_EQ(hud.fade(), nullptr);
        EXPECT_EQ(hud.window()->geometry(), placed);
        ASSERT_TRUE(hud.view()->isChanging());
        // The drawn card starts at the old height. If the window shrank now, the lower part of the
        // card would be cut off.
        EXPECT_DOUBLE_EQ(hud.view()->scene().height, placed.height());
        finish(hud.view()->change());
        EXPECT_FALSE(hud.view()->isChanging());
        EXPECT_TRUE(Seen(hud.view()->scene()) == Seen(rest({{"b"}, 1, 2})));
        // The shrunk window keeps its top left corner, so the card does not jump on the screen.
        EXPECT_EQ(hud.window()->geometry(), QRect(placed.topLeft(), hud.view()->sizeHint()));
        EXPECT_LT(hud.window()->height(), placed.height());
        EXPECT_DOUBLE_EQ(hud.view()->scene().height, hud.window()->height());

        // A copy makes it taller at once, so the growing card has room.
        const QRect shrunk = hud.window()->geometry();
        hud.show({"b", "c", "d"}, 1, 4);
        EXPECT_EQ(hud.window()->geometry(), QRect(shrunk.topLeft(), hud.view()->sizeHint()));
        // The window has its new height already, while the card inside still starts from the old
        // one and grows into it.
        EXPECT_DOUBLE_EQ(hud.view()->scene().height, shrunk.height());
        finish(hud.view()->change());
        EXPECT_EQ(hud.window()->geometry(), QRect(shrunk.topLeft(), hud.view()->sizeHint()));

        hud.hide();
        EXPECT_EQ(hud.fade() != nullptr, compositing);
        if (hud.fade() != nullptr) {
            EXPECT_EQ(hud.fade()->duration(), StackHUD::fadeOutMs);
            // A show during the fade-out keeps the card up.
            hud.show({}, 2, 2);
            EXPECT_EQ(hud.fade(), nullptr);
            // The show has to cancel the fade-out. Otherwise its end would hide a card that is
            // wanted again.
            EXPECT_TRUE(hud.isShown());
            EXPECT_DOUBLE_EQ(hud.window()->windowOpacity(), 1);
            hud.hide();
            ASSERT_NE(hud.fade(), nullptr);
            finish(hud.fade());
        }
        // Reached after the second fade-out with a compositor, and directly after hide without
        // one.
        EXPECT_FALSE(hud.window()->isVisible()) << compositing;
        EXPECT_FALSE(hud.isShown());
    }
}

// Pictures of a paste and of the last paste halfway through, in light and dark, beside the
// snapshots of the resting card.
TEST_F(StackHUDMotionTest, FramesHalfwayThroughAChange) {
    const QString folder = qEnvironmentVariableIsSet("TAVRA_SNAPSHOT_DIR")
                               ? qEnvironmentVariable("TAVRA_SNAPSHOT_DIR")
                               : QDir::temp().filePath(QStringLiteral("tavra-stack-snapshots"));
    QDir().mkpath(folder);
    // A paste that leaves two entries, the paste of the last one, and the first copy into an empty
    // stack.
    const std::tuple<const char*, StackHUDState, StackHUDState> changes[] = {
        {"paste", three, twoLeft}, {"last", {{"c"}, 2, 3}, done}, {"first", collecting, {{"a"}, 0, 1}}};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        for (const auto& [name, from, to] : changes) {
            StackHUDModel model;
            model.setState(from);
            StackHUDView view(model, [] {});
            view.resize(view.sizeHint());
            view.show();
            // Read before the new state is set, as the size of the old card is needed for the room
            // below.
            const int before = view.height();
            model.setState(to);
            // As in the card's window: room for the old and the new card while it changes.
            view.resize(view.width(), std::max(before, view.sizeHint().height()));
            ASSERT_NE(view.change(), nullptr);
            for (const int percent : {25, 50}) {
                // These are percentages of the time, not of the way covered. The clock is set by
                // hand, so the frames do not depend on how fast the machine is.
                view.change()->setCurrentTime(view.change()->duration() * percent / 100);
                QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(scheme == ColorScheme::dark ? QColor(0x3A, 0x3D, 0x45) : QColor(0xC9, 0xCD, 0xD6));
                view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                // Six pixels in lies within the card's left edge, so the fill must be there in the
                // middle of a change as well.
                EXPECT_EQ(image.pixelColor(6, view.height() / 2).rgb(), Theme::surface.resolve(scheme).rgb()) << name;
                const QString file = folder + QStringLiteral("/stack-%1-%2-%3.png")
                                                  .arg(QString::fromLatin1(name))
                                                  .arg(percent)
                                                  .arg(scheme == ColorScheme::dark ? "dark" : "light");
                EXPECT_TRUE(image.save(file));
            }
        }
    }
}

} // namespace
} // namespace orvel
