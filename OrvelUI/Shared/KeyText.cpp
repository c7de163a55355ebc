/*
 * Splits a key text into runs of plain characters and runs of key glyphs, then measures or draws
 * each run in its own font size. width() and draw() walk the same runs with the same two fonts,
 * and draw() relies on width() to place centred and right-aligned text. A change to the splitting
 * or to the glyph font therefore has to reach both.
 */
#include "OrvelUI/Shared/KeyText.h"

#include "OrvelUI/Shared/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace orvel::KeyText {
namespace {

struct Run {
    QString text;
    bool glyph = false;
};

// Neighbouring runs differ in kind and none is empty; an empty text gives no runs. "Ctrl+↩"
// becomes "Ctrl+" followed by the glyph run "↩".
std::vector<Run> runs(const QString& keys) {
    std::vector<Run> out;
    for (const QChar character : keys) {
        const bool glyph = isGlyph(character);
        if (out.empty() || out.back().glyph != glyph) {
            out.push_back({{}, glyph});
        }
        out.back().text += character;
    }
    return out;
}

// The font must be sized in points: pointSizeF() is -1 for one sized in pixels. At 10 points the
// glyphs get 13.
QFont glyphFont(const QFont& font) {
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * glyphScale);
    return larger;
}

} // namespace

QFont font(double points) {
    return Fonts::withDesign(Fonts::system(points, QFont::DemiBold), Fonts::Design::rounded);
}

bool isGlyph(QChar character) {
    static constexpr char16_t glyphs[] = {u'\u2191', u'\u2193', u'\u2190', u'\u2192', u'\u21A9', u'\u21B5',
                                          u'\u23CE', u'\u232B', u'\u2326', u'\u21E5', u'\u21E4', u'\u238B'};
    return std::ranges::find(glyphs, character.unicode()) != std::end(glyphs);
}

double width(const QString& keys, const QFont& font) {
    const QFontMetricsF words(font);
    const QFontMetricsF larger(glyphFont(font));
    double total = 0;
    for (const Run& run : runs(keys)) {
        total += (run.glyph ? larger : words).horizontalAdvance(run.text);
    }
    return total;
}

void draw(QPainter& painter, const QRectF& rect, Qt::Alignment horizontal, const QString& keys, const QFont& font) {
    const QFont larger = glyphFont(font);
    const QFontMetricsF words(font);
    const double total = width(keys, font);
    double x = rect.left();
    if (horizontal & Qt::AlignRight) {
        x = rect.right() - total;
    } else if (horizontal & Qt::AlignHCenter) {
        // With a rect from 0 to 100 and a total of 40, drawing starts at 50 - 20 = 30. Alignments
        // other than right and centre keep the left edge.
        x = rect.center().x() - total / 2;
    }
    // The words' baseline, centred as a plain line of them would be.
    const double baseline = rect.center().y() + (words.ascent() - words.descent()) / 2;
    painter.save();
    for (const Run& run : runs(keys)) {
        painter.setFont(run.glyph ? larger : font);
        painter.drawText(QPointF(x, baseline), run.text);
        x += QFontMetricsF(run.glyph ? larger : font).horizontalAdvance(run.text);
    }
    painter.restore();
}

} // namespace orvel::KeyText
