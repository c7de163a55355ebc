/*
 * Paints three kinds of button by hand instead of leaving them to the widget style. Colours are
 * read from the theme at paint time, so a repaint is enough to pick up a new appearance. The two
 * capsule buttons share the helpers for shape, size and label and take their pressed state from
 * Qt. The round one keeps its own hover flag, which the enter and leave events set and its
 * paintEvent reads.
 */
#include "OrvelUI/Shared/ThemeButtons.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvel {
namespace {

constexpr double pressedFillOpacity = 0.85;
constexpr double disabledOpacity = 0.45;

// A radius of half the height turns both ends into semicircles: a rect 32 px tall gets a radius of
// 16.
QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Padding counts once on each side, so a label 50 px wide with a padding of 16 gives a width of
// 82.
QSize labelledSize(const QFont& font, const QString& text, int padding, int height) {
    return {QFontMetrics(font).horizontalAdvance(text) + 2 * padding, height};
}

void drawLabel(QPainter& painter, const QRect& rect, const QFont& font, const QColor& colour, const QString& text) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, text);
}

} // namespace

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(Fonts::system(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QSize PrimaryButton::sizeHint() const {
    return labelledSize(font(), text(), padding, height);
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity covers fill and label alike, while the pressed alpha below belongs to
    // the fill alone and leaves the label solid.
    painter.setOpacity(isEnabled() ? 1 : disabledOpacity);
    const QRectF bounds = QRectF(rect());
    QColor fill = Theme::ink.current();
    fill.setAlphaF(isDown() ? pressedFillOpacity : 1);
    painter.fillPath(capsule(bounds), fill);
    drawLabel(painter, rect(), font(), Theme::onInk.current(), text());
}

SecondaryButton::SecondaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(Fonts::system(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

QSize SecondaryButton::sizeHint() const {
    return labelledSize(font(), text(), padding, height);
}

void SecondaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // The ring is what remains of this full capsule once a second one, 1 px smaller on each side,
    // is painted over it. The order matters: swapped, the hairline would cover the surface.
    painter.fillPath(capsule(bounds), Theme::hairline.current());
    painter.fillPath(capsule(bounds.adjusted(1, 1, -1, -1)),
                     (isDown() ? Theme::surfacePressed : Theme::surface).current());
    drawLabel(painter, rect(), font(), Theme::textPrimary.current(), text());
}

RowIconButton::RowIconButton(std::string symbol, const QString& help, bool prominent, std::function<void()> action,
                             QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), prominent_(prominent) {
    setFixedSize(diameter, diameter);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Calling an empty std::function throws, so a button without an action gets no connection.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void RowIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect());
    QPainterPath round;
    round.addEllipse(circle);
    // Prominence is tested first, so hovering changes nothing on a prominent button.
    const ThemeColor& fill = prominent_ ? Theme::ink : hovering_ ? Theme::surfacePressed : Theme::surface;
    painter.fillPath(round, fill.current());
    if (!prominent_) {
        // A one-pixel ring drawn inside the edge.
        painter.setPen(QPen(Theme::hairline.current(), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen straddles its path, so half a pixel of inset keeps the ring's outer edge
        // within the widget.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const ThemeColor& ink = prominent_ ? Theme::onInk : hovering_ ? Theme::textPrimary : Theme::textSecondary;
    // Rounds to whole pixels: 11.5 becomes 12, and in a 26 px button the symbol starts at (26 -
    // 12) / 2 = 7.
    const int side = static_cast<int>(symbolPoints + 0.5);
    const QRect symbolRect((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawPixmap(symbolRect, Symbols::pixmap(symbol_, symbolRect.size(), ink.current(), devicePixelRatioF()));
}

void RowIconButton::enterEvent(QEnterEvent* event) {
    // The flag alone changes nothing on screen; update() schedules the paint that reads it.
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RowIconButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace orvel
