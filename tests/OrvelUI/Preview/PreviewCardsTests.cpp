// The preview's cards, drawn offscreen: the link card's fallbacks, the colour card's formats,
// copies and contrast, and the file list's current file.

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelUI/Preview/ColorPreview.h"
#include "OrvelUI/Preview/PreviewWindow.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Preview/FileCard.h"
#include "OrvelUI/Preview/FileListPreview.h"
#include "OrvelUI/Preview/LinkCard.h"
#include "OrvelUI/Preview/LockedCard.h"

#include <QAbstractButton>
#include <QLayout>
#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace orvel {
namespace {

using ::testing::ElementsAre;

// A link clip without any page metadata. Its title is a percent-encoded address that differs from
// the hosts the tests pass in, so a card that used it as its title would fail.
ClipHeader linkClip() {
    ClipHeader clip;
    clip.id = 1;
    clip.kind = ClipKind::link;
    clip.title = "https://ex%C3%A4mple.com/path";
    return clip;
}

// With no page title the host stands in for it, in the ASCII form the URL carries, and the clip's
// own title is not used. Description, image and icon have no widgets at all, so their accessors
// return null. The address line keeps the query.
TEST(LinkCard, WithoutEnrichmentShowsTheHostAsTitleAndTheHint) {
    int opens = 0;
    LinkCard card(linkClip(), QUrl("https://xn--exmple-cua.com/path?q=1"), nullptr, [&] { ++opens; });
    EXPECT_EQ(card.hostLabel()->text(), QStringLiteral("xn--exmple-cua.com"));
    EXPECT_EQ(card.titleLabel()->text(), card.hostLabel()->text());
    EXPECT_EQ(card.descriptionLabel(), nullptr);
    EXPECT_EQ(card.pageImage(), nullptr);
    EXPECT_EQ(card.favicon(), nullptr);
    EXPECT_EQ(card.urlLabel()->text(), QStringLiteral("https://xn--exmple-cua.com/path?q=1"));
    ASSERT_NE(card.hintLabel(), nullptr);
    EXPECT_TRUE(card.hintLabel()->text().startsWith(QStringLiteral("Titles, images and icons appear here")));
    card.openButton()->click();
    EXPECT_EQ(opens, 1);
}

// An empty page title is not the same as an absent one. The host still stands in for it, but the
// hint goes away, because the metadata has been filled in. The description follows the same rule:
// absent gives no label, empty gives a label.
TEST(LinkCard, EmptyPageTitleFallsBackToTheHostWithoutTheHint) {
    ClipHeader clip = linkClip();
    clip.metadata.linkTitle = std::string();
    clip.metadata.linkDescription = std::string();
    LinkCard card(clip, QUrl("https://example.com/"), nullptr, {});
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("example.com"));
    EXPECT_EQ(card.hintLabel(), nullptr);
    ASSERT_NE(card.descriptionLabel(), nullptr) << "an empty description is still shown";

    clip.metadata.linkTitle = std::string("A <b>page</b>");
    // A second card is built from the changed clip, and its tags must come through as literal
    // characters.
    LinkCard titled(clip, QUrl("https://example.com/"), nullptr, {});
    EXPECT_EQ(titled.titleLabel()->text(), QStringLiteral("A <b>page</b>"));
    EXPECT_EQ(titled.titleLabel()->textFormat(), Qt::PlainText) << "page titles are never markup";
}

// A mailto address has no host part, so the host text would be empty without this fallback.
TEST(LinkCard, AddressWithoutHostIsShownWhole) {
    EXPECT_EQ(LinkCard::hostText(QUrl("mailto:ada@example.org")), QStringLiteral("mailto:ada@example.org"));
}

// One colour with the exact contrast line and the label colour expected on its swatch.
struct ContrastCase {
    const char* hex;
    const char* line;
    QColor label;
};

TEST(ColorPreview, ContrastAndSwatchLabelFollowRedGreenAndBlueOnly) {
    const auto black75 = [] {
        QColor c(0, 0, 0);
        c.setAlphaF(0.75f);
        return c;
    }();
    const auto white92 = [] {
        QColor c(255, 255, 255);
        c.setAlphaF(0.92f);
        return c;
    }();
    const std::vector<ContrastCase> cases = {
        {"#FFFFFF", "Contrast on white 1.0:1  \u00B7  on black 21.0:1", black75},
        {"#000000", "Contrast on white 21.0:1  \u00B7  on black 1.0:1", white92},
        // Translucent: the same figures as the opaque colour.
        {"#00000040", "Contrast on white 21.0:1  \u00B7  on black 1.0:1", white92},
        {"#777777", "Contrast on white 4.5:1  \u00B7  on black 4.7:1", black75},
    };
    for (const ContrastCase& c : cases) {
        SCOPED_TRACE(c.hex);
        // Dereferenced without a check, so every hex in the table has to be one that parses.
        const ColorValue color = *ColorValue::parseHex(c.hex);
        EXPECT_EQ(ColorPreview::contrastText(color), QString::fromUtf8(c.line));
        EXPECT_EQ(ColorPreview::swatchLabelColor(color), c.label);
    }
}

TEST(ColorPreview, EachFormatCopiesItsWholeValueAndTheCheckMoves) {
    ColorPreview card(*ColorValue::parseHex("#33669980"));
    std::vector<QString> written;
    // Replaces the card's way of writing text, so the copies land in a list and their order can be
    // checked.
    card.writeText = [&](const QString& text) { written.push_back(text); };
    const auto formats = card.color().formats();
    ASSERT_EQ(card.formatCount(), static_cast<int>(formats.size()));
    EXPECT_EQ(card.formatRow(0)->toolTip(), QStringLiteral("Copy HEX"));
    EXPECT_FALSE(card.copied().has_value());

    card.resize(520, 400);
    // Row numbers follow the order of formats(), so row 3 has to copy the value of formats[3].
    card.formatRow(3)->click();
    EXPECT_EQ(card.copied(), QString::fromStdString(formats[3].name));
    card.formatRow(0)->click();
    EXPECT_EQ(card.copied(), QStringLiteral("HEX"));
    // The list holds values, while copied() holds the format's name. The HEX value keeps its last
    // two digits, 80, which are the alpha.
    EXPECT_THAT(written, ElementsAre(QString::fromStdString(formats[3].value), QStringLiteral("#33669980")));
    EXPECT_TRUE(card.contrastLabel()->text().startsWith(QStringLiteral("Contrast on white ")));
}

// The value column takes the width its longest value needs (up to its limit) before the space
// around it grows, and in a narrow window it gives way inside the window instead of running past
// its edge.
TEST(ColorPreview, TheValueColumnGrowsBeforeAnyValueIsCut) {
    ColorPreview card(*ColorValue::parseHex("#4B5B92"));
    // Has to be the font the rows draw their values in, or the widest value measured here says
    // nothing about the room they need.
    const QFontMetrics mono(Fonts::monospaced(12.5));
    int widest = 0;
    for (const ColorValue::Format& format : card.color().formats()) {
        widest = std::max(widest, mono.horizontalAdvance(QString::fromStdString(format.value)));
    }
    // Laid out as on screen: a hidden widget's inner layouts wait until it shows.
    card.show();
    // Activating the layouts applies the new size at once instead of on a later event. The outer
    // one goes first, because it sets the width that the rows' parent then shares out.
    const auto layOut = [&card](int width, int height) {
        card.resize(width, height);
        card.layout()->activate();
        card.formatRow(0)->parentWidget()->layout()->activate();
    };
    // The fixed parts of a row add up to 119, so a widest value of 200 asks for a row of at least
    // 319, unless maxColumnWidth is less.
    for (const int width : {820, 1200}) {
        layOut(width, 600);
        for (int i = 0; i < card.formatCount(); ++i) {
            QWidget* row = card.formatRow(i);
            // The value's room and the name, the copy icon and the insets, up to the column's limit.
            EXPECT_GE(row->width(), std::min(ColorPreview::maxColumnWidth, widest + (10 + 70 + 8 + 8 + 13 + 10)))
                << width;
        }
    }
    layOut(PreviewWindow::minimumWidth, 400);
    for (int i = 0; i < card.formatCount(); ++i) {
        QWidget* row = card.formatRow(i);
        // The row's right edge is mapped into the card's coordinates, since its own x is relative
        // to its parent.
        EXPECT_LE(row->mapTo(&card, QPoint(row->width(), 0)).x(), card.width()) << "inside the window";
    }
}

// The list starts on its first path, and the card must follow each change of the current file.
TEST(FileListPreview, FirstFileIsCurrentUntilAnotherIsClicked) {
    FileListPreview list({QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")});
    EXPECT_EQ(list.current(), QStringLiteral("/tmp/a.txt"));
    ASSERT_NE(list.card(), nullptr);
    EXPECT_EQ(list.card()->source(), QStringLiteral("/tmp/a.txt"));
    list.row(1)->click();
    // Clicking the current row again must not switch it off, as a plain toggle would.
    list.row(1)->click();
    EXPECT_EQ(list.current(), QStringLiteral("/tmp/b.txt")) << "a second click keeps it";
    EXPECT_EQ(list.card()->source(), QStringLiteral("/tmp/b.txt"));

    // With no paths there is neither a current file nor a card, so callers must allow for a null
    // card().
    FileListPreview empty({});
    EXPECT_FALSE(empty.current().has_value());
    EXPECT_EQ(empty.card(), nullptr);
}

// The card neither disables its button nor remembers the first click, so two clicks run the
// callback twice.
TEST(LockedCard, UnlockRunsOncePerClick) {
    int unlocks = 0;
    LockedCard card([&] { ++unlocks; });
    card.unlockButton()->click();
    card.unlockButton()->click();
    EXPECT_EQ(unlocks, 2);
}

} // namespace
} // namespace orvel
