/*
 * Lays the content out inside a margin of padding_ pixels and paints the card behind it.
 * resizeEvent() fits and masks the content, while paintEvent() draws shadows, surface and
 * hairline. Both start from cardRect(), as do the mouse handlers, so layout, drawing and clicks
 * agree on where the card is.
 */
#include "OrvelUI/Shared/ModalCard.h"

#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace orvel {

ModalCard::ModalCard(QWidget* content, int padding, QWidget* parent)
    : QWidget(parent), content_(content), padding_(padding) {
    // The card takes ownership through the parent link. The content's own background stays off so
    // that the painted surface shows through.
    content_->setParent(this);
    content_->setAutoFillBackground(false);
}

QRect ModalCard::cardRect() const { return rect().adjusted(padding_, padding_, -padding_, -padding_); }

QSize ModalCard::sizeHint() const { return content_->sizeHint() + QSize(2 * padding_, 2 * padding_); }

void ModalCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect card = cardRect();
    content_->setGeometry(card);
    // Content that draws past the rounded corners is cut off at them.
    const QPainterPath corners = WindowChrome::roundedRect(QRectF(QPointF(0, 0), QSizeF(card.size())), radius);
    // A mask is in the content's own coordinates, which is why the path starts at (0, 0) and not
    // at the card's corner.
    content_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

void ModalCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = WindowChrome::roundedRect(QRectF(cardRect()), radius);
    WindowChrome::paintShadow(painter, card, QColor(0, 0, 0, int(255 * 0.22)), 24, 12);
    WindowChrome::paintShadow(painter, card, QColor(0, 0, 0, int(255 * 0.1)), 4, 2);
    painter.fillPath(card, Theme::surface.current());
    painter.setPen(QPen(Theme::hairline.current(), 0.5));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width is taken off each side and off the radius (16 becomes 15.75), so the
    // 0.5 px line stays inside the card's edge.
    painter.drawPath(WindowChrome::roundedRect(QRectF(cardRect()).adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25));
}

// A click on the card stays here; one in the margin goes on to the parent (a backdrop, say).
void ModalCard::mousePressEvent(QMouseEvent* event) {
    event->setAccepted(cardRect().contains(event->position().toPoint()));
}

void ModalCard::mouseReleaseEvent(QMouseEvent* event) {
    event->setAccepted(cardRect().contains(event->position().toPoint()));
}

} // namespace orvel
