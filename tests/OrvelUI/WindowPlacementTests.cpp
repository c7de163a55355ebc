#include "OrvelUI/Shared/WindowPlacement.h"

#include <gtest/gtest.h>

#include <array>

namespace orvel {
namespace {

using WindowPlacement::CalloutArrow;

// A 1920 x 1080 screen with a 28 px panel at the top, and a second one to its right whose panel
// is at the bottom.
const QRect leftScreen(0, 0, 1920, 1080);
const QRect leftFree(0, 28, 1920, 1052);
const QRect rightScreen(1920, 0, 1280, 1024);
const QRect rightFree(1920, 0, 1280, 984);

TEST(WindowPlacement, ScreenContainingTakesTheFirstInListOrder) {
    const std::array<QRect, 2> screens{leftScreen, rightScreen};
    EXPECT_EQ(WindowPlacement::screenContaining(screens, QPoint(10, 10)), 0);
    EXPECT_EQ(WindowPlacement::screenContaining(screens, QPoint(1920, 500)), 1);
    EXPECT_EQ(WindowPlacement::screenContaining(screens, QPoint(1919, 1079)), 0);
    // Below the shorter right screen: between screens.
    EXPECT_EQ(WindowPlacement::screenContaining(screens, QPoint(2000, 1050)), std::nullopt);
    const std::array<QRect, 2> overlapping{QRect(0, 0, 100, 100), QRect(50, 50, 100, 100)};
    EXPECT_EQ(WindowPlacement::screenContaining(overlapping, QPoint(60, 60)), 0);
}

TEST(WindowPlacement, ToastSitsCentredEighteenPercentAboveTheBottom) {
    // 0.18 * 1052 = 189.36 -> 189; bottom edge 1080 - 189 = 891.
    EXPECT_EQ(WindowPlacement::toast(leftFree, QSize(200, 40)), QRect(860, 851, 200, 40));
    // On the second screen: 0.18 * 984 = 177.12 -> 177; bottom 984 - 177 = 807.
    EXPECT_EQ(WindowPlacement::toast(rightFree, QSize(301, 37)), QRect(1920 + 489, 770, 301, 37));
}

TEST(WindowPlacement, PointerWindowIsCentredRaisedAndClamped) {
    struct Case {
        QRect free;
        QSize size;
        QPoint origin;
        const char* what;
    };
    const Case cases[] = {
        // Centre y 28 + 526 - 300 = 254, raised by 1052 / 12 = 87 -> 167.
        {leftFree, QSize(800, 600), QPoint(560, 167), "centred, raised a twelfth"},
        {rightFree, QSize(640, 480), QPoint(1920 + 320, 252 - 82), "on the second screen"},
        // Too big: the right edge and the top edge win; left and bottom overflow.
        {leftFree, QSize(2000, 1200), QPoint(1920 - 2000, 28), "larger than the free area"},
        // Raised past the top: kept at the top.
        {QRect(0, 100, 400, 120), QSize(300, 110), QPoint(50, 100), "tall window in a short area"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowPlacement::pointerWindowOrigin(c.free, c.size), c.origin) << c.what;
    }
}

TEST(WindowPlacement, CalloutHangsUnderAnIconAtTheTopAndAboveOneAtTheBottom) {
    const QSize size(284, 94);
    // Icon 24 x 24 at x 1000 in the top panel: centred, top edge 6 below the icon.
    const auto under = WindowPlacement::callout(QRect(1000, 2, 24, 24), leftScreen, leftFree, size,
                                                WindowPlacement::runningToastMetrics);
    EXPECT_EQ(under.arrow, CalloutArrow::up);
    EXPECT_EQ(under.frame, QRect(1012 - 142, 26 + 6, 284, 94));
    EXPECT_EQ(under.arrowX, 142 - 12);

    // Icon in a tray at the bottom of the second screen: the callout's bottom edge 10 above it.
    const QSize card(358, 200);
    const auto above = WindowPlacement::callout(QRect(2500, 990, 30, 30), rightScreen, rightFree, card,
                                                WindowPlacement::calloutCardMetrics);
    EXPECT_EQ(above.arrow, CalloutArrow::down);
    EXPECT_EQ(above.frame, QRect(2515 - 179, 990 - 10 - 200, 358, 200));
    EXPECT_EQ(above.arrowX, 179 - 14);
}

TEST(WindowPlacement, CalloutStaysEightInsideAndTheArrowFollowsTheIcon) {
    const QSize size(284, 94);
    // Near the right edge: the right edge is 8 inside; the arrow moves right of the middle.
    const auto right = WindowPlacement::callout(QRect(1890, 2, 24, 24), leftScreen, leftFree, size,
                                                WindowPlacement::runningToastMetrics);
    EXPECT_EQ(right.frame.x() + right.frame.width(), 1920 - 8);
    EXPECT_EQ(right.arrowX, 1902 - right.frame.x() - 12);
    EXPECT_GT(*right.arrowX, 142);
    // Near the left edge: the left edge is 8 inside.
    const auto left = WindowPlacement::callout(QRect(4, 2, 24, 24), leftScreen, leftFree, size,
                                               WindowPlacement::runningToastMetrics);
    EXPECT_EQ(left.frame.x(), 8);
    EXPECT_EQ(left.arrowX, 16 - 8 - 12);
    // A free area narrower than the callout: the right bound wins.
    const auto narrow = WindowPlacement::callout(QRect(100, 2, 24, 24), QRect(0, 0, 200, 600), QRect(0, 0, 200, 600),
                                                 size, WindowPlacement::runningToastMetrics);
    EXPECT_EQ(narrow.frame.x(), 200 - 284 - 8);
}

TEST(WindowPlacement, CalloutWithoutAnIconToPointAtSitsInTheTopRightCorner) {
    const QSize size(284, 94);
    const QRect corner(1920 - 284 - 16, 28 + 12, 284, 94);
    const QRect icons[] = {
        QRect(1000, 2, 0, 24),  // no width
        QRect(1919, 2, 2, 24),  // centre on the last pixel column, outside the 1 px inset
        QRect(-30, 2, 24, 24),  // centre left of the screen
        QRect(2500, 2, 24, 24), // on another screen
    };
    for (const QRect& icon : icons) {
        const auto placed =
            WindowPlacement::callout(icon, leftScreen, leftFree, size, WindowPlacement::runningToastMetrics);
        EXPECT_EQ(placed.arrow, CalloutArrow::none) << icon.x();
        EXPECT_EQ(placed.frame, corner) << icon.x();
        EXPECT_EQ(placed.arrowX, std::nullopt);
    }
}

} // namespace
} // namespace orvel
