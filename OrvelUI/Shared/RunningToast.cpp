/*
 * Draws a callout card with the application's icon on the left and two lines of text beside it.
 * sizeHint() measures the lines with the same fonts and spacings that paintEvent() places them
 * with, so the two must change together. The base class paints the callout and supplies the card's
 * rectangle, the arrow and the style.
 */
#include "OrvelUI/Shared/RunningToast.h"

#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QPainter>

namespace orvel {
namespace {

constexpr CalloutView::Style runningStyle{WindowPlacement::runningToastMetrics.margin, {18, 9}, 5, 20, 13, 0.18, 14,
                                          6};
constexpr int iconSide = 26;
constexpr int iconSpacing = 10;
constexpr int lineSpacing = 1;
constexpr int paddingX = 14;
constexpr int paddingY = 11;

QFont firstFont() { return Fonts::system(13, QFont::DemiBold); }
QFont secondFont() { return Fonts::system(11.5); }

} // namespace

RunningToast::RunningToast(const QString& shortcut, bool again, QWidget* parent)
    : CalloutView(runningStyle, parent), shortcut_(shortcut), again_(again) {
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the first line would
    // not be taken for a marker.
    setAccessibleName(ui::Tr::tr("%1. %2").arg(firstLine(), secondLine()));
}

QString RunningToast::firstLine() const {
    const QString name = QString::fromUtf8(Brand::name.data(), Brand::name.size());
    return again_ ? ui::Tr::tr("%1 is already running").arg(name) : ui::Tr::tr("%1 is running").arg(name);
}

QString RunningToast::secondLine() const {
    // Hanging above an icon at the bottom of the screen, the icon is below.
    return arrow() == WindowPlacement::CalloutArrow::down
               ? ui::Tr::tr("Press %1 anywhere, or click the icon below.").arg(shortcut_)
               : ui::Tr::tr("Press %1 anywhere, or click the icon above.").arg(shortcut_);
}

QSize RunningToast::sizeHint() const {
    const QFontMetrics first(firstFont());
    const QFontMetrics second(secondFont());
    const int text = std::max(first.horizontalAdvance(firstLine()), second.horizontalAdvance(secondLine()));
    const int lines = first.height() + lineSpacing + second.height();
    // The taller of the icon and the text sets the height: lines of 30 px in all give 30 + 2 * 11
    // = 52, and the icon alone keeps it at 48 or more.
    const int card = std::max(iconSide, lines) + 2 * paddingY;
    const int width = paddingX + iconSide + iconSpacing + text + paddingX;
    return {width + 2 * style().margin, card + arrowRowHeight() + 2 * style().margin};
}

void RunningToast::paintEvent(QPaintEvent* event) {
    // The callout goes first, since the icon and the text lie on top of it.
    CalloutView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const QRect icon(int(card.left()) + paddingX, int(card.center().y() - iconSide / 2.0), iconSide, iconSide);
    painter.drawPixmap(icon, applicationIcon(iconSide, devicePixelRatioF()));
    const QFontMetrics first(firstFont());
    const QFontMetrics second(secondFont());
    const int lines = first.height() + lineSpacing + second.height();
    // QRect::right() is left + width - 1, so the 1 brings back the icon's true edge before the
    // gap.
    const int left = icon.right() + 1 + iconSpacing;
    const int top = int(card.center().y() - lines / 2.0);
    painter.setFont(firstFont());
    painter.setPen(Theme::textPrimary.current());
    // The rectangle is as wide as the whole widget, because left-aligned text needs only its left
    // edge to be exact.
    painter.drawText(QRect(left, top, width(), first.height()), Qt::AlignLeft | Qt::AlignVCenter, firstLine());
    painter.setFont(secondFont());
    painter.setPen(Theme::textSecondary.current());
    painter.drawText(QRect(left, top + first.height() + lineSpacing, width(), second.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, secondLine());
}

} // namespace orvel
