/*
 * Draws a title in capitals with one shared font, either for a caller's painter or for the widget
 * itself, whose paintEvent() goes through the same static paint(). height() and sizeHint() measure
 * with that font too, so the space asked for and the text drawn stay in step.
 */
#include "OrvelUI/Panel/SectionHeader.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>

#include <cmath>

namespace orvel {
namespace {

QFont headerFont() {
    QFont font = Fonts::system(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

} // namespace

SectionHeader::SectionHeader(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    setAccessibleName(title_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SectionHeader::setTitle(QString title) {
    if (title == title_) {
        return;
    }
    title_ = std::move(title);
    setAccessibleName(title_);
    update();
}

// Rounds the font's height up so that no fraction is cut off: a font 13.2 high gives 12 + 14 + 5 =
// 31.
double SectionHeader::height() {
    return top + std::ceil(QFontMetricsF(headerFont()).height()) + bottom;
}

void SectionHeader::paint(QPainter& painter, const QRect& rect, const QString& title, ColorScheme scheme) {
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = headerFont();
    painter.setFont(font);
    painter.setPen(Theme::textTertiary.resolve(scheme));
    // A rectangle narrower than both margins, say 15 against 20, gives a width of 0 instead of -5.
    const QRectF text(rect.left() + leading, rect.top() + top, std::max(0.0, rect.width() - 2 * leading),
                      rect.height() - top - bottom);
    // Capitals are wider, so the title is converted before it is measured and elided.
    const QString upper = title.toUpper();
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(upper, Qt::ElideRight, text.width()));
    painter.restore();
}

QSize SectionHeader::sizeHint() const {
    const QFontMetricsF metrics(headerFont());
    return {int(std::ceil(metrics.horizontalAdvance(title_.toUpper()) + 2 * leading)), int(height())};
}

void SectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), title_, Appearance::current().colorScheme());
}

} // namespace orvel
