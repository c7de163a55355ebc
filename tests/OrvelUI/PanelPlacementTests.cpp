// Where the search panel opens: the screen, the frame on it and the screen-change test, as pure
// arithmetic over rectangles with y growing downward.
#include "OrvelUI/Panel/PanelPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel {
namespace {

using namespace PanelPlacement;

TEST(PanelPlacement, ScreenOverrideTakesOnlyAWholeNumberInRange) {
    struct Case {
        std::optional<std::string_view> value;
        std::optional<int> screen;
    };
    const Case cases[] = {
        {"1", 1}, {"0", 0}, {"+1", 1}, {"-0", 0}, {"2", std::nullopt}, {"-1", std::nullopt},
        {"a", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt}, {"1 ", std::nullopt},
        {" 1", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"++1", std::nullopt},
        {"1.0", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"0x1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenOverride(c.value, 2), c.screen) << (c.value ? std::string(*c.value) : "<unset>");
    }
}

TEST(PanelPlacement, ScreenUnderThePointerElseOverrideElsePrimaryElseFirst) {
    const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    EXPECT_EQ(chooseScreen(screens, QPoint(2000, 500), 0, std::nullopt), 1);
    EXPECT_EQ(chooseScreen(screens, QPoint(100, 100), 0, std::nullopt), 0);
    // The override wins wherever the pointer is; an unusable one is ignored.
    EXPECT_EQ(chooseScreen(screens, QPoint(100, 100), 0, "1"), 1);
    EXPECT_EQ(chooseScreen(screens, QPoint(2000, 500), 0, "2"), 1);
    EXPECT_EQ(chooseScreen(screens, QPoint(2000, 500), 0, "-1"), 1);
    // The pointer in no screen: the primary, else the first.
    EXPECT_EQ(chooseScreen(screens, QPoint(5000, 5000), 1, std::nullopt), 1);
    EXPECT_EQ(chooseScreen(screens, QPoint(5000, 5000), std::nullopt, std::nullopt), 0);
    EXPECT_EQ(chooseScreen({}, QPoint(0, 0), std::nullopt, "0"), std::nullopt);
}

TEST(PanelPlacement, CentredOnTheSecondScreenAndLiftedByEightPercent) {
    // A second screen with a 24 px bar on top.
    const QRect free(1920, 24, 1280, 1000);
    const QRect frame = PanelPlacement::frame(free, QPoint(2500, 500), PanelPosition::center);
    EXPECT_EQ(frame.size(), QSize(620, 468));
    EXPECT_EQ(frame.x(), 1920 + 640 - 310);
    // Centre at 24 + 500 - 80 = 444.
    EXPECT_EQ(frame.y() + 234, 444);
}

TEST(PanelPlacement, AtThePointerClampedInsideTheFreeArea) {
    const QRect free(0, 0, 1920, 1080);
    struct Case {
        QPoint pointer;
        QPoint origin;
    };
    const Case cases[] = {
        {{500, 300}, {476, 312}},                    // hanging below the pointer
        {{1820, 300}, {1920 - 628, 312}},            // 100 px from the right edge
        {{500, 1000}, {476, 1080 - 468 - 8}},        // near the bottom
        {{2, 2}, {8, 14}},                           // top-left corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelPlacement::frame(free, c.pointer, PanelPosition::cursor).topLeft(), c.origin)
            << c.pointer.x() << "," << c.pointer.y();
    }
}

TEST(PanelPlacement, TooSmallAFreeAreaKeepsTheRightAndTopMargins) {
    const QRect free(100, 50, 600, 400);
    for (const PanelPosition position : allPanelPositions) {
        const QRect frame = PanelPlacement::frame(free, QPoint(300, 200), position);
        EXPECT_EQ(frame.x(), 100 + 600 - 628);
        EXPECT_LT(frame.x(), 100 + 8);
        EXPECT_EQ(frame.y(), 50 + 8);
    }
}

TEST(PanelPlacement, ScreenChangeOnlyAfterAKnownDisplay) {
    EXPECT_FALSE(screenChanged(std::nullopt, 7u));         // the first placement
    EXPECT_FALSE(screenChanged(std::nullopt, std::nullopt));
    EXPECT_FALSE(screenChanged(7u, 7u));                   // the remembered screen again
    EXPECT_TRUE(screenChanged(7u, 9u));
    EXPECT_TRUE(screenChanged(7u, std::nullopt));          // an unknown display differs
}

} // namespace
} // namespace orvel
