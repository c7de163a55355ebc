/*
 * Feeds text to the code panel's counters and widgets and reads back what they hold: counts, line
 * blocks, colours, ruler width, copied text and the drawn tray glyph. For the widgets, text first
 * goes through SyntaxHighlighter::highlight, and setInput hands the result to a view or pane. Line
 * breaks of several kinds run through the cases, because counting, block layout and colour offsets
 * have to agree on them. Where a timer or a late layout matters, the event loop runs before the
 * result is read.
 */
#include "OrvelUI/Panel/CodeCounts.h"
#include "OrvelUI/Panel/CodeLines.h"
#include "OrvelUI/Panel/CodePane.h"
#include "OrvelUI/Panel/CodeTextView.h"
#include "OrvelUI/Panel/MenuBarGlyph.h"
#include "OrvelUI/Panel/SyntaxPalette.h"
#include "OrvelUI/Shared/Fonts.h"

#include "OrvelCore/Base/Text.h"

#include <QApplication>

#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using SyntaxHighlighter::TokenRole;

TEST(CodeCounts, CountsLinesAndUserPerceivedCharacters) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        std::string raw;
        const char* expected;
    };
    // A CRLF pair is one break and one character, so "a\r\nb" gives 2 lines and 3 characters. A
    // trailing break opens a last empty line, and empty text is still one line. In the mixed case,
    // five letters and four single breaks make 9 characters on 5 lines.
    const std::vector<Case> cases{
        {"", "1 line  ·  0 characters"},
        {"a", "1 line  ·  1 character"},
        {"a\r\nb", "2 lines  ·  3 characters"},
        {"x\n", "2 lines  ·  2 characters"},
        {"👍🏽👨‍👩‍👧 é", "1 line  ·  4 characters"},  // skin tone, family, space, e + accent
        {"a\rb\u2028c\u2029d\u0085e", "5 lines  ·  9 characters"},
        {std::string(1233, '\n'), "1,234 lines  ·  1,233 characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeCounts::countsText(c.raw, english).toStdString(), c.expected) << c.raw;
    }
    // Grouping follows the locale passed in: the same 1,233 breaks read 1.233 in German.
    EXPECT_EQ(CodeCounts::countsText(std::string(1233, '\n'), QLocale(QLocale::German, QLocale::Germany)).toStdString(),
              "1.234 lines  ·  1.233 characters");
    // Qt's C locale leaves out group separators by default, yet the count must still show one.
    EXPECT_EQ(CodeCounts::countsText(std::string(12345, 'a'), QLocale::c()).toStdString(),
              "1 line  ·  12,345 characters");
}

// The text shows one block per counted line, whatever the breaks, and the ruler numbers them.
TEST(CodeTextView, ShowsOneNumberedLinePerCountedLine) {
    const std::vector<std::string> texts{
        "", "one", "a\r\nb\r\nc", "a\rb\rc\r", "a\u2028b\u2029c\u0085d", "x\n\ny\r\n", "\r\n\r\n",
    };
    // The expected number comes from CodeLines::lineCount, so this holds the view and the counter
    // to each other instead of to fixed totals. The empty text belongs here because a
    // QTextDocument has one block even when empty.
    for (const std::string& text : texts) {
        CodeTextView view;
        view.resize(400, 300);
        view.setInput(SyntaxHighlighter::highlight(text, std::nullopt), false);
        EXPECT_EQ(static_cast<std::size_t>(view.document()->blockCount()),
                  CodeLines::lineCount(Text::toUtf16(text)))
            << text;
    }
}

// Colours land on the right characters of the right line after the breaks are folded.
TEST(CodeTextView, PaintsRunsOnTheirLines) {
    CodeTextView view;
    view.resize(400, 300);
    // Folding CRLF into one break shifts what follows: "const" starts at offset 3 in the raw text
    // but at 2 in the document. Colour runs placed by raw offsets would land one character late.
    view.setInput(SyntaxHighlighter::highlight("a\r\nconst x = 1\u2028return // c", std::string("javascript")), false);
    view.show();
    // Reads the colours from the block's layout, where ranges are half-open and counted from the
    // block's start. A column that no range covers gives an invalid QColor, which equals no real
    // palette colour, so missing paint fails the comparison.
    const auto colourAt = [&](int blockNumber, int column) -> QColor {
        const QTextBlock block = view.document()->findBlockByNumber(blockNumber);
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            if (column >= range.start && column < range.start + range.length) return range.format.foreground().color();
        }
        return {};
    };
    const ColorScheme scheme = Appearance::current().colorScheme();
    EXPECT_EQ(colourAt(1, 0), SyntaxPalette::color(TokenRole::keyword).resolve(scheme));
    // In "const x = 1" the digit is at column 10; in "return // c" below, the comment starts at
    // column 7.
    EXPECT_EQ(colourAt(1, 10), SyntaxPalette::color(TokenRole::number).resolve(scheme));
    EXPECT_EQ(colourAt(2, 0), SyntaxPalette::color(TokenRole::keyword).resolve(scheme));
    EXPECT_EQ(colourAt(2, 7), SyntaxPalette::color(TokenRole::comment).resolve(scheme));
}

TEST(CodeTextView, EqualInputKeepsSelectionAndScroll) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "let x = " + std::to_string(i) + "\n";
    const auto highlight = SyntaxHighlighter::highlight(text, std::nullopt);
    CodeTextView view;
    view.resize(400, 200);
    view.show();
    view.setInput(highlight, false);
    // Each of the first lines is 10 characters with its break, so 5 to 20 selects from within line
    // one to the start of line three. The cursor is set before the scroll bar, as setting it can
    // scroll the view to the cursor.
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(5);
    cursor.setPosition(20, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.verticalScrollBar()->setValue(100);
    view.setInput(highlight, false);
    EXPECT_EQ(view.verticalScrollBar()->value(), 100);
    // Only the wrap flag differs now: the mode must change while the selection stays.
    view.setInput(highlight, true);
    EXPECT_EQ(view.textCursor().selectionEnd(), 20);
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST(CodeTextView, RulerWidensOneDigitEarlyAndNeverNarrows) {
    std::string text;
    for (int i = 0; i < 10'100; ++i) text += "x\n";
    CodeTextView view;
    view.resize(400, 300);
    view.show();
    view.setInput(SyntaxHighlighter::highlight(text, std::nullopt), false);
    // Polls while the event loop runs, so a ruler that gets its width only after layout has time
    // to reach it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.ruler()->thickness() >= 40; }, 1000));
    const int start = view.ruler()->thickness();
    // Unwrapped, the scroll bar counts lines, so the top line has a four-digit number just above
    // 9,800. The ruler must already have room for the five digits of "10000" plus 18 pixels,
    // measured with the font because glyph widths vary between machines.
    view.verticalScrollBar()->setValue(9'800);
    QApplication::processEvents();
    const QFontMetrics metrics(Fonts::monospaced(11));
    EXPECT_GE(view.ruler()->firstVisibleNumber(), 9'800);
    EXPECT_GE(view.ruler()->thickness(), metrics.horizontalAdvance(QStringLiteral("10000")) + 18);
    const int wide = view.ruler()->thickness();
    EXPECT_GE(wide, start);
    // Back at the top the numbers are short again, but the width has to stay, or the text would
    // shift sideways while scrolling.
    view.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(view.ruler()->thickness(), wide);
}

TEST(CodePane, HeaderWrapAndCopyFeedback) {
    CodePane pane;
    std::vector<QString> written;
    // Copies land in a vector instead of the clipboard, and the short feedback time keeps the wait
    // below brief.
    pane.writeText = [&](const QString& text) { written.push_back(text); };
    pane.copiedDuration = 150ms;
    // Eight visible characters and one CRLF make the 9 characters expected; the trailing break
    // makes the second line.
    const std::string raw = "{\"a\": 1}\r\n";
    pane.setInput(SyntaxHighlighter::highlight(raw, std::string("json")), std::string("json"), raw);
    EXPECT_EQ(pane.chip()->text(), QStringLiteral("JSON"));
    EXPECT_EQ(pane.counts()->text(), QStringLiteral("2 lines  ·  9 characters"));
    EXPECT_EQ(pane.copyButton()->text(), QStringLiteral("Copy code"));

    pane.wrapButton()->click();
    EXPECT_TRUE(pane.wraps());
    EXPECT_EQ(pane.textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    pane.copyButton()->click();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].toStdString(), raw);  // the plain text, breaks as they were
    EXPECT_TRUE(pane.copied());
    EXPECT_EQ(pane.copyButton()->text(), QStringLiteral("Copied"));
    // The label reverts by itself after copiedDuration; 2000 ms is only the upper limit of the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.copied(); }, 2000));
    EXPECT_EQ(pane.copyButton()->text(), QStringLiteral("Copy code"));

    CodePane unnamed;
    unnamed.setInput(SyntaxHighlighter::highlight("x", std::nullopt), std::nullopt, "x");
    EXPECT_EQ(unnamed.chip()->text(), QStringLiteral("Code"));
}

TEST(MenuBarGlyph, DrawnAtEveryTraySizeInTheForegroundColourOnly) {
    for (const QColor colour : {QColor(255, 255, 255), QColor(23, 24, 28)}) {
        for (const int side : {16, 22, 24, 32, 48}) {
            const QImage image = Brand::menuBarGlyph(side, colour).toImage().convertToFormat(QImage::Format_ARGB32);
            // Stops the test on a wrong size, since the loops below index pixels by side.
            ASSERT_EQ(image.size(), QSize(side, side));
            int inked = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() == 0) continue;
                    ++inked;
                    // Only opaque pixels are compared: smoothed edges are partly transparent, and
                    // their colour can be rounded when the image is converted from premultiplied
                    // alpha.
                    if (pixel.alpha() == 255) {
                        EXPECT_EQ(pixel.rgb(), colour.rgb()) << side << " " << x << "," << y;
                    }
                }
            }
            // Legible: a good part of the square is ink, the corners stay clear.
            EXPECT_GT(inked, side * side / 8) << side;
            // At side 16 more than 32 pixels must be inked. The corner sampled is the bottom left,
            // as y grows downwards.
            EXPECT_EQ(image.pixelColor(0, side - 1).alpha(), 0) << side;
        }
    }
    EXPECT_EQ(Brand::trayIcon(Qt::black).availableSizes().size(), 5);
}

} // namespace
} // namespace orvel
