/*
 * Paints a one-line message pill and works out how large its widget must be. setContent() stores
 * the text and symbol, pillSize() measures them, and sizeHint() adds the shadow margin.
 * paintEvent() repeats those measurements to place what it draws, so its layout has to stay in
 * step with pillSize(), or the text no longer fits its rectangle.
 */
#include "OrvelUI/Shared/ToastView.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace orvel {
namespace {

constexpr double shadowOpacity = 0.2;
constexpr double shadowBlur = 12;
constexpr double shadowDy = 4;

QFont toastFont() { return Fonts::system(13, QFont::DemiBold); }

// Screen readers meet the toast as an alert whose name is its text.
QAccessibleInterface* accessibleToast(const QString& className, QObject* object) {
    // Qt passes the meta-object's class name, hence the namespace in the string; null leaves other
    // objects to Qt's remaining factories.
    if (className == QLatin1String("orvel::ToastView") && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    }
    return nullptr;
}

} // namespace

ToastView::ToastView(QWidget* parent) : QWidget(parent) {
    // The static makes the first toast install the factory, once for the process however many
    // toasts follow.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleToast);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TranslucentBackground, WindowChrome::compositing());
}

void ToastView::setContent(const QString& message, std::string symbol) {
    message_ = message;
    symbol_ = std::move(symbol);
    // The text is painted, not held by a label, so this name is what carries it to screen readers.
    setAccessibleName(message_);
    updateGeometry();
    update();
}

QSize ToastView::pillSize() const {
    const QFontMetrics metrics(toastFont());
    const int symbolSide = static_cast<int>(std::ceil(symbolPoints));
    const int text = metrics.horizontalAdvance(message_);
    const int height = std::max(metrics.height(), symbolSide);
    // Text 100 px wide gives 2 * 16 + 13 + 8 + 100 = 153 px.
    return {2 * paddingX + symbolSide + spacing + text, 2 * paddingY + height};
}

int ToastView::shadowMargin() const {
    // 12 + 4 = 16 px a side. The shadow reaches blur / 2 + dy = 10 px below the pill, so its edge
    // is not cut off.
    return WindowChrome::compositing() ? static_cast<int>(shadowBlur + shadowDy) : 0;
}

QSize ToastView::sizeHint() const {
    const int margin = shadowMargin();
    return pillSize() + QSize(2 * margin, 2 * margin);
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = shadowMargin();
    const QSize pill = pillSize();
    const QRectF pillRect(margin, margin, pill.width(), pill.height());
    const QPainterPath shape = WindowChrome::roundedRect(pillRect, radius);
    if (margin > 0) {
        WindowChrome::paintShadow(painter, shape, QColor(0, 0, 0, static_cast<int>(255 * shadowOpacity)), shadowBlur,
                                  shadowDy);
    }
    painter.fillPath(shape, Theme::textPrimary.current());

    const int symbolSide = static_cast<int>(std::ceil(symbolPoints));
    const QRect symbolRect(static_cast<int>(pillRect.x()) + paddingX,
                           static_cast<int>(pillRect.center().y() - symbolSide / 2.0), symbolSide, symbolSide);
    painter.drawPixmap(symbolRect,
                       Symbols::pixmap(symbol_, symbolRect.size(), Theme::accent.current(), devicePixelRatioF()));
    painter.setFont(toastFont());
    painter.setPen(Theme::windowBackground.current());
    // QRect::right() is x + width - 1, hence the + 1. With a 16 px margin and text 100 px wide,
    // the symbol's last column is 44, the text starts at 53 and gets 101 px.
    const QRectF textRect(symbolRect.right() + 1 + spacing, pillRect.y(),
                          pillRect.right() - paddingX - symbolRect.right() - spacing, pillRect.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, message_);
}

} // namespace orvel
