#include "OrvelUI/Shared/RunningToast.h"

#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"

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
    setAccessibleName(firstLine() + QStringLiteral(". ") + secondLine());
}

QString RunningToast::firstLine() const {
    return QString::fromUtf8(Brand::name.data(), Brand::name.size()) +
           (again_ ? QStringLiteral(" is already running") : QStringLiteral(" is running"));
}

QString RunningToast::secondLine() const {
    // Hanging above an icon at the bottom of the screen, the icon is below.
    const QString where = arrow() == WindowPlacement::CalloutArrow::down ? QStringLiteral("below")
                                                                           : QStringLiteral("above");
    return QStringLiteral("Press ") + shortcut_ + QStringLiteral(" anywhere, or click the icon ") + where +
           QStringLiteral(".");
}

QSize RunningToast::sizeHint() const {
    const QFontMetrics first(firstFont());
    const QFontMetrics second(secondFont());
    const int text = std::max(first.horizontalAdvance(firstLine()), second.horizontalAdvance(secondLine()));
    const int lines = first.height() + lineSpacing + second.height();
    const int card = std::max(iconSide, lines) + 2 * paddingY;
    const int width = paddingX + iconSide + iconSpacing + text + paddingX;
    return {width + 2 * style().margin, card + arrowRowHeight() + 2 * style().margin};
}

void RunningToast::paintEvent(QPaintEvent* event) {
    CalloutView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const QRect icon(int(card.left()) + paddingX, int(card.center().y() - iconSide / 2.0), iconSide, iconSide);
    painter.drawPixmap(icon, applicationIcon(iconSide, devicePixelRatioF()));
    const QFontMetrics first(firstFont());
    const QFontMetrics second(secondFont());
    const int lines = first.height() + lineSpacing + second.height();
    const int left = icon.right() + 1 + iconSpacing;
    const int top = int(card.center().y() - lines / 2.0);
    painter.setFont(firstFont());
    painter.setPen(Theme::textPrimary.current());
    painter.drawText(QRect(left, top, width(), first.height()), Qt::AlignLeft | Qt::AlignVCenter, firstLine());
    painter.setFont(secondFont());
    painter.setPen(Theme::textSecondary.current());
    painter.drawText(QRect(left, top + first.height() + lineSpacing, width(), second.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, secondLine());
}

} // namespace orvel
