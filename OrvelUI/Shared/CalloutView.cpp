#include "OrvelUI/Shared/CalloutView.h"

#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include <algorithm>

namespace orvel {

using WindowPlacement::CalloutArrow;

// The application's icon, else the clipboard symbol in the accent colour.
QPixmap applicationIcon(int side, qreal ratio) {
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) {
        return icon.pixmap(QSize(side, side), ratio);
    }
    return Symbols::pixmap("doc.on.clipboard", QSize(side, side), Theme::accent.current(), ratio);
}


QPainterPath trianglePath(const QRectF& rect, bool pointingUp) {
    QPainterPath path;
    if (pointingUp) {
        path.moveTo(rect.center().x(), rect.top());
        path.lineTo(rect.right(), rect.bottom());
        path.lineTo(rect.left(), rect.bottom());
    } else {
        path.moveTo(rect.center().x(), rect.bottom());
        path.lineTo(rect.left(), rect.top());
        path.lineTo(rect.right(), rect.top());
    }
    path.closeSubpath();
    return path;
}

CalloutView::CalloutView(Style style, QWidget* parent) : QWidget(parent), style_(style) {}

void CalloutView::setArrow(CalloutArrow arrow, std::optional<int> arrowX) {
    arrow_ = arrow;
    arrowX_ = arrowX;
    updateGeometry();
    update();
}

int CalloutView::arrowRowHeight() const { return arrow_ == CalloutArrow::none ? 0 : style_.arrow.height(); }

QRectF CalloutView::cardRect() const {
    const int m = style_.margin;
    const int top = m + (arrow_ == CalloutArrow::up ? arrowRowHeight() : 0);
    const int bottom = height() - m - (arrow_ == CalloutArrow::down ? arrowRowHeight() : 0);
    return {double(m), double(top), double(width() - 2 * m), double(bottom - top)};
}

double CalloutView::arrowCentre() const {
    const double column = width() - 2 * style_.margin;
    const double wanted = arrowX_ ? *arrowX_ : column / 2;
    return std::min(column - style_.arrowInset, std::max<double>(style_.arrowInset, wanted));
}

QPainterPath CalloutView::headPath() const {
    if (arrow_ == CalloutArrow::none) {
        return {};
    }
    const QRectF card = cardRect();
    const double cx = style_.margin + arrowCentre();
    const QSizeF a = style_.arrow;
    const double rowTop = arrow_ == CalloutArrow::up ? card.top() - arrowRowHeight() : card.bottom();
    const double centreY = arrow_ == CalloutArrow::up ? rowTop + style_.arrowCentreY
                                                      : rowTop + arrowRowHeight() - style_.arrowCentreY;
    QRectF head(cx - a.width() / 2, centreY - a.height() / 2, a.width(), a.height());
    // The head reaches a little into the card, so it covers the card's hairline where they meet.
    constexpr double overlap = 1.5;
    if (arrow_ == CalloutArrow::up) {
        head.setBottom(card.top() + overlap);
    } else {
        head.setTop(card.bottom() - overlap);
    }
    return trianglePath(head, arrow_ == CalloutArrow::up);
}

QPainterPath CalloutView::shape() const {
    return WindowChrome::roundedRect(cardRect(), style_.radius).united(headPath());
}

void CalloutView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = shape();
    if (WindowChrome::compositing() || testAttribute(Qt::WA_TranslucentBackground)) {
        WindowChrome::paintShadow(painter, outline, QColor(0, 0, 0, int(255 * style_.shadowOpacity)),
                                  style_.shadowBlur, style_.shadowDy);
    }
    painter.fillPath(outline, Theme::surface.current());
    // The hairline follows the card only; the arrow head is drawn over it in the surface colour.
    const QRectF card = cardRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::hairline.current(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(WindowChrome::roundedRect(card, style_.radius - 0.5));
    painter.fillPath(headPath(), Theme::surface.current());
}

void CalloutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isWindow()) {
        WindowChrome::shapeTo(*this, shape());
    }
}

} // namespace orvel
