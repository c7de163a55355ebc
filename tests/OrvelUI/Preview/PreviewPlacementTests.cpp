// Where the preview goes, as arithmetic: the cases of the design written in screen coordinates
// that grow downward (a 1440 x 875 free area; a search panel 620 x 468 whose top is at 107 is the
// design's panel at (100, 300) from the bottom).
#include "OrvelUI/Preview/PreviewPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace orvel {
namespace {

using PreviewPlacement::Placement;

const QRectF desk(0, 0, 1440, 875);
const QRectF panel(100, 107, 620, 468);

struct PlacementCase {
    const char* name;
    QRectF visible;
    QRectF anchor;
    std::optional<QSizeF> saved;
    Placement placement;
    QRectF frame;
    PreviewSide side;
};

const PlacementCase placementCases[] = {
    // 820 x 600 asked; 700 px of room on the right: narrowed to it, top edges aligned.
    {"worked example", desk, panel, std::nullopt, Placement::beside, {732, 107, 700, 600}, PreviewSide::right},
    // Exactly 500 px of room (after the 12 px gap and the 8 px margin) is enough.
    {"exactly 500 on the right", desk, {300, 107, 620, 468}, std::nullopt, Placement::beside,
     {932, 107, 500, 600}, PreviewSide::right},
    // 512 px to the right edge leaves 492: the left side has 508 and takes it.
    {"too little right, left has room", desk, {528, 107, 400, 468}, std::nullopt, Placement::beside,
     {8, 107, 508, 600}, PreviewSide::left},
    // Neither side has 500: centred on the screen, over the anchor.
    {"no room either side", desk, {308, 107, 620, 468}, std::nullopt, Placement::beside,
     {310, 137.5, 820, 600}, PreviewSide::center},
    // A centred preview on a screen 900 wide is at most 900 - 80 wide.
    {"centred on a narrow screen", {0, 0, 900, 875}, {140, 107, 620, 468}, std::nullopt, Placement::beside,
     {40, 137.5, 820, 600}, PreviewSide::center},
    // A saved size wider than the right side's room is narrowed, never moved to the left.
    {"saved wider than the room", desk, panel, QSizeF(1200, 700), Placement::beside, {732, 107, 700, 700},
     PreviewSide::right},
    // Near the bottom edge the top moves up until the bottom margin holds.
    {"kept above the bottom edge", desk, {100, 500, 620, 300}, std::nullopt, Placement::beside,
     {732, 267, 700, 600}, PreviewSide::right},
    // A short screen: the height shrinks to the screen less 40, then the top margin wins.
    {"short screen", {0, 0, 1440, 500}, {100, 20, 620, 468}, std::nullopt, Placement::beside,
     {732, 20, 700, 460}, PreviewSide::right},
    // A second screen whose free area starts right of the first and below a top bar.
    {"offset screen", {1440, 25, 1920, 1055}, {1600, 200, 620, 468}, std::nullopt, Placement::beside,
     {2232, 200, 820, 600}, PreviewSide::right},
    // Below a shelf at the top: 760 x 540, centred on it, its top 10 px under the shelf.
    {"below the shelf", desk, {570, 0, 300, 32}, std::nullopt, Placement::below, {340, 42, 760, 540},
     PreviewSide::center},
    // Below, near the left edge: pushed 8 px inside.
    {"below near the left edge", desk, {0, 0, 200, 32}, std::nullopt, Placement::below, {8, 42, 760, 540},
     PreviewSide::center},
    // Below, near the right edge: the right-hand limit.
    {"below near the right edge", desk, {1300, 0, 140, 32}, std::nullopt, Placement::below, {672, 42, 760, 540},
     PreviewSide::center},
    // The minimum size holds against a tiny saved size and against little room under the shelf.
    {"saved below the minimum", desk, panel, QSizeF(100, 80), Placement::beside, {732, 107, 460, 360},
     PreviewSide::right},
    {"no room under the anchor", desk, {570, 800, 300, 32}, std::nullopt, Placement::below, {340, 842, 760, 360},
     PreviewSide::center},
};

TEST(PreviewPlacement, PlacesBesideOrBelowWithinTheScreen) {
    for (const PlacementCase& c : placementCases) {
        const QSizeF requested = PreviewPlacement::requestedSize(c.saved, c.placement, c.anchor);
        const PreviewPlacement::Result result = PreviewPlacement::frame(c.visible, c.anchor, requested, c.placement);
        EXPECT_EQ(result.frame, c.frame) << c.name << ": got " << result.frame.x() << ", " << result.frame.y() << ", "
                                         << result.frame.width() << " x " << result.frame.height();
        EXPECT_EQ(result.side, c.side) << c.name;
        EXPECT_GE(result.frame.width(), PreviewPlacement::minimumSize.width()) << c.name;
        EXPECT_GE(result.frame.height(), PreviewPlacement::minimumSize.height()) << c.name;
    }
}

TEST(PreviewPlacement, AsksForTheSavedSizeElseTheDefaults) {
    EXPECT_EQ(PreviewPlacement::requestedSize(std::nullopt, Placement::beside, panel), QSizeF(820, 600));
    EXPECT_EQ(PreviewPlacement::requestedSize(std::nullopt, Placement::beside, QRectF(0, 0, 620, 520)),
              QSizeF(820, 640));
    EXPECT_EQ(PreviewPlacement::requestedSize(std::nullopt, Placement::below, panel), QSizeF(760, 540));
    EXPECT_EQ(PreviewPlacement::requestedSize(QSizeF(700, 500), Placement::below, panel), QSizeF(700, 500));
}

TEST(PreviewPlacement, ReadsOnlyPositiveFiniteSavedSizes) {
    struct Case {
        std::string_view text;
        std::optional<QSizeF> size;
    };
    const Case cases[] = {
        {"{820, 600}", QSizeF(820, 600)},
        {"{820,600}", QSizeF(820, 600)},
        {"  {820.5,   600 } ", QSizeF(820.5, 600)},
        {"{1e3, 7.25}", QSizeF(1000, 7.25)},
        {"", std::nullopt},
        {"820 x 600", std::nullopt},
        {"{820}", std::nullopt},
        {"{820, 600, 3}", std::nullopt},
        {"{0, 600}", std::nullopt},
        {"{820, -1}", std::nullopt},
        {"{nan, 600}", std::nullopt},
        {"{inf, 600}", std::nullopt},
        {"{1e400, 600}", std::nullopt},
        {"{width, height}", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewPlacement::parseSize(c.text), c.size) << c.text;
    }
}

TEST(PreviewPlacement, WritesTheSizeAsItIsReadBack) {
    EXPECT_EQ(PreviewPlacement::sizeText(QSizeF(820, 600)), "{820, 600}");
    EXPECT_EQ(PreviewPlacement::sizeText(QSizeF(640.5, 421)), "{640.5, 421}");
    EXPECT_EQ(PreviewPlacement::parseSize(PreviewPlacement::sizeText(QSizeF(640.5, 421))), QSizeF(640.5, 421));
}

TEST(PreviewPlacement, ChoosesTheFirstScreenTheAnchorMeetsElseThePrimary) {
    const std::vector<QRect> screens{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
    EXPECT_EQ(PreviewPlacement::chooseScreen(screens, QRect(1600, 100, 620, 468), 0), 1);
    EXPECT_EQ(PreviewPlacement::chooseScreen(screens, QRect(1200, 100, 620, 468), 1), 0); // on both: the first
    EXPECT_EQ(PreviewPlacement::chooseScreen(screens, QRect(5000, 100, 620, 468), 1), 1);
    EXPECT_EQ(PreviewPlacement::chooseScreen(screens, QRect(5000, 100, 620, 468), std::nullopt), std::nullopt);
    EXPECT_EQ(PreviewPlacement::chooseScreen({}, QRect(0, 0, 10, 10), 0), std::nullopt);
}

} // namespace
} // namespace orvel
