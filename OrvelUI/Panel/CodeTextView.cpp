/*
 * Shows highlighted text with a ruler of line numbers beside it. setInput() turns each line into
 * one document block and records where that line began in the highlighted text;
 * CodeBlockHighlighter uses these offsets to place the colour runs, and LineNumberRuler numbers
 * the blocks. Scrolling and repainting of the text reach the ruler through updateRequest, which
 * also checks whether the ruler must widen. Block numbers and recorded offsets must stay in step,
 * or colours land on the wrong characters.
 */
#include "OrvelUI/Panel/CodeTextView.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelUI/Panel/CodeLines.h"
#include "OrvelUI/Panel/SyntaxPalette.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include <algorithm>

namespace orvel {

using SyntaxHighlighter::Run;
using SyntaxHighlighter::TokenRole;

namespace {

using ui::Tr;

constexpr int textInset = 12;
constexpr int numberRightMargin = 10;
constexpr int rulerSlack = 18;
constexpr int numberLookAhead = 200;

QFont rulerFont() { return Fonts::monospaced(11); }

} // namespace

// Paints each block with the runs of its line; blocks are lines, and `lineStarts` maps a block to
// the UTF-16 offset of its line in the highlighted text.
class CodeBlockHighlighter final : public QSyntaxHighlighter {
public:
    explicit CodeBlockHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

    std::vector<std::size_t> lineStarts;
    std::vector<Run> runs;
    QFont base;

protected:
    void highlightBlock(const QString& text) override {
        const int number = currentBlock().blockNumber();
        // A document that has had no input yet still has one block but no recorded starts, so it
        // is left unformatted.
        if (number < 0 || static_cast<std::size_t>(number) >= lineStarts.size()) return;
        const std::size_t start = lineStarts[number];
        const std::size_t end = start + static_cast<std::size_t>(text.size());
        const ColorScheme scheme = Appearance::current().colorScheme();
        // Finds the first run that begins after the line's start and steps back one, since the
        // previous run may reach into this line, as a multi-line comment does. With runs starting
        // at 0, 10 and 40 and a line covering 20 to 30, the search gives 40 and the step back
        // gives 10; if that run is 15 long, the line's first 5 units are formatted. This relies on
        // runs sorted by start and not overlapping.
        auto run = std::upper_bound(runs.begin(), runs.end(), start,
                                    [](std::size_t at, const Run& r) { return at < r.start; });
        if (run != runs.begin()) --run;
        for (; run != runs.end() && run->start < end; ++run) {
            if (run->role == TokenRole::plainText) continue;
            const std::size_t from = std::max(run->start, start);
            const std::size_t to = std::min(run->start + run->length, end);
            if (from >= to) continue;
            setFormat(static_cast<int>(from - start), static_cast<int>(to - from),
                      SyntaxPalette::format(run->role, base, scheme));
        }
    }
};

CodeTextView::CodeTextView(QWidget* parent)
    : QPlainTextEdit(parent), ruler_(new LineNumberRuler(*this)),
      highlighter_(std::make_unique<CodeBlockHighlighter>(document())) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(Tr::tr("Code"));
    const QFont font = Fonts::monospaced(13);
    setFont(font);
    highlighter_->base = font;
    document()->setDocumentMargin(textInset);
    // Reserves a strip at the left of the viewport, which the ruler, a child of the view and not
    // of the viewport, then fills.
    setViewportMargins(ruler_->thickness(), 0, 0, 0);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A non-zero dy is a vertical scroll, so the ruler's pixels move along with the text;
        // otherwise just the rows that changed are repainted.
        if (dy != 0) {
            ruler_->scroll(0, dy);
        } else {
            ruler_->update(0, rect.y(), ruler_->width(), rect.height());
        }
        updateRulerWidth();
    });
    connect(&Appearance::current(), &Appearance::changed, this, &CodeTextView::applyAppearance);
    applyAppearance();
}

// Defined here because the unique_ptr needs the complete CodeBlockHighlighter to delete it, and
// the header only declares that class.
CodeTextView::~CodeTextView() = default;

void CodeTextView::applyAppearance() {
    const ColorScheme scheme = Appearance::current().colorScheme();
    QPalette colours = palette();
    colours.setColor(QPalette::Base, SyntaxPalette::color(TokenRole::background).resolve(scheme));
    colours.setColor(QPalette::Text, SyntaxPalette::color(TokenRole::plainText).resolve(scheme));
    colours.setColor(QPalette::Highlight, ThemeColor{0xDDE3F2, 0x2F3A55}.resolve(scheme));
    // The selection keeps the syntax colours: only its background changes.
    colours.setColor(QPalette::HighlightedText, QColor(Qt::transparent));
    setPalette(colours);
    // Formats already set hold colours resolved for the earlier scheme, so they have to be made
    // again.
    highlighter_->rehighlight();
    ruler_->update();
}

void CodeTextView::setInput(const SyntaxHighlighter::Highlight& highlight, bool wraps) {
    setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // hasContent_ lets the first input through even when it is empty and so equals the default
    // shown_.
    if (hasContent_ && shown_.text == highlight.text && shown_.runs == highlight.runs) return;
    shown_ = highlight;
    hasContent_ = true;

    // One block per line: every break becomes a line feed, and each line keeps its offset.
    const std::u16string_view text = highlight.text;
    QString display;
    display.reserve(static_cast<qsizetype>(text.size()));
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CodeLines::breakLength(text, at);
        if (length == 0) {
            display.append(QChar(text[at]));
            ++at;
            continue;
        }
        display.append(QChar(u'\n'));
        at += length;
        // Offsets count units of the original text, not of the display: "a\r\nb" is displayed as
        // "a\nb", yet its second line starts at 3.
        starts.push_back(at);
    }
    // Starts and runs must be in place before setPlainText(), because replacing the text makes the
    // highlighter process the new blocks.
    highlighter_->lineStarts = std::move(starts);
    highlighter_->runs = highlight.runs;
    setPlainText(display);
}

void CodeTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    ruler_->setGeometry(area.left(), area.top(), ruler_->thickness(), area.height());
}

void CodeTextView::updateRulerWidth() {
    if (!ruler_->widen()) return;
    setViewportMargins(ruler_->thickness(), 0, 0, 0);
    const QRect area = contentsRect();
    ruler_->setGeometry(area.left(), area.top(), ruler_->thickness(), area.height());
}

LineNumberRuler::LineNumberRuler(CodeTextView& view) : QWidget(&view), view_(view) {
    setAccessibleName(Tr::tr("Line numbers"));
}

int LineNumberRuler::firstVisibleNumber() const {
    return view_.firstVisibleBlock().blockNumber() + 1;
}

bool LineNumberRuler::widen() {
    const QFontMetrics metrics(rulerFont());
    const int needed = metrics.horizontalAdvance(QString::number(firstVisibleNumber() + numberLookAhead)) + rulerSlack;
    if (needed <= thickness_) return false;
    thickness_ = needed;
    return true;
}

void LineNumberRuler::paintEvent(QPaintEvent* event) {
    const ColorScheme scheme = Appearance::current().colorScheme();
    QPainter painter(this);
    painter.fillRect(event->rect(), SyntaxPalette::color(TokenRole::background).resolve(scheme));
    const QFont font = rulerFont();
    painter.setFont(font);
    painter.setPen(SyntaxPalette::color(TokenRole::lineNumber).resolve(scheme));
    const QFontMetrics metrics(font);

    QTextBlock block = view_.firstVisibleBlock();
    while (block.isValid()) {
        // contentOffset() turns document coordinates into viewport ones; these serve for the ruler
        // too, as its top is level with the viewport's.
        const QRectF box = view_.blockBoundingGeometry(block).translated(view_.contentOffset());
        if (box.top() > event->rect().bottom()) break;
        if (block.isVisible() && box.bottom() >= event->rect().top()) {
            // Level with the first row of the line, not the middle of a wrapped one.
            const QTextLine first = block.layout()->lineCount() > 0 ? block.layout()->lineAt(0) : QTextLine();
            const qreal rowTop = box.top() + (first.isValid() ? first.y() : 0);
            const qreal rowHeight = first.isValid() ? first.height() : metrics.height();
            const QString number = QString::number(block.blockNumber() + 1);
            const qreal x = thickness_ - metrics.horizontalAdvance(number) - numberRightMargin;
            // Centres the digits by their cap height: in a row 16 high with capitals of 8, the
            // baseline is at 12, leaving 4 above and below.
            const qreal baseline = rowTop + (rowHeight + metrics.capHeight()) / 2;
            painter.drawText(QPointF(x, baseline), number);
        }
        block = block.next();
    }
}

} // namespace orvel
