/*
 * Draws a key combination in a rounded cap with its label to the right, as a widget or, through
 * the static functions, with any painter. The cap's geometry comes from keycapRect alone: size
 * adds the gap and the label to it, and paint draws into it. The widget asks for that size rounded
 * up to whole pixels, so no fraction of the label is lost.
 */
#include "OrvelUI/Panel/KeyHint.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/KeyText.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvel {
namespace {

constexpr double capPadding = 5;
constexpr double capMinWidth = 19;
constexpr double capMinHeight = 18;
constexpr double capRadius = 5;
constexpr double spacing = 5;

// Built on the first call and then kept, so no font is made during static initialisation.
const QFont& keysFont() {
    static const QFont font = KeyText::font(10.5);
    return font;
}

const QFont& labelFont() {
    static const QFont font = Fonts::system(11.5);
    return font;
}

} // namespace

KeyHint::KeyHint(QString keys, QString label, QWidget* parent)
    : QWidget(parent), keys_(std::move(keys)), label_(std::move(label)) {
    setAccessibleName(keys_ + QLatin1Char(' ') + label_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Text 7.2 wide gives 7.2 + 10 = 17.2, raised to the minimum of 19; text 30.4 wide gives 40.4,
// rounded up to 41.
QRectF KeyHint::keycapRect(const QString& keys, QPointF origin, double height) {
    const double width = std::max(capMinWidth, KeyText::width(keys, keysFont()) + 2 * capPadding);
    const double capHeight = std::max(capMinHeight, QFontMetricsF(keysFont()).height());
    return {origin.x(), origin.y() + (height - capHeight) / 2, std::ceil(width), capHeight};
}

QSizeF KeyHint::size(const QString& keys, const QString& label) {
    // With height 0 the cap's y is negative, but only its width and height are read.
    const QRectF cap = keycapRect(keys, {}, 0);
    const QFontMetricsF metrics(labelFont());
    return {cap.width() + spacing + metrics.horizontalAdvance(label), std::max(cap.height(), metrics.height())};
}

void KeyHint::paint(QPainter& painter, QPointF origin, double height, const QString& keys, const QString& label,
                    ColorScheme scheme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cap = keycapRect(keys, origin, height);
    QPainterPath shape;
    shape.addRoundedRect(cap, capRadius, capRadius);
    painter.fillPath(shape, Theme::surface.resolve(scheme));
    painter.setPen(QPen(Theme::hairline.resolve(scheme), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen width, so the stroke stays inside the filled cap.
    painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), capRadius - 0.5, capRadius - 0.5);
    painter.setPen(Theme::textPrimary.resolve(scheme));
    KeyText::draw(painter, cap, Qt::AlignHCenter, keys, keysFont());
    painter.setFont(labelFont());
    painter.setPen(Theme::textSecondary.resolve(scheme));
    // The ample width keeps a long label from running out of its rectangle.
    painter.drawText(QRectF(cap.right() + spacing, origin.y(), 10'000, height), Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.restore();
}

QSize KeyHint::sizeHint() const {
    const QSizeF made = size(keys_, label_);
    return {int(std::ceil(made.width())), int(std::ceil(made.height()))};
}

void KeyHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), height(), keys_, label_, Appearance::current().colorScheme());
}

} // namespace orvel
