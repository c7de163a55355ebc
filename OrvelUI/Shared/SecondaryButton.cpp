/*
 * Paints a capsule button in two layers: a full-size capsule in the hairline colour, then a
 * surface capsule one pixel smaller on each side, so that the rim left uncovered forms the ring.
 * The base class supplies the capsule shape and draws the label.
 */
#include "OrvelUI/Shared/SecondaryButton.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>

namespace orvel {
namespace {

constexpr double disabledOpacity = 0.45;

} // namespace

SecondaryButton::SecondaryButton(const QString& text, QWidget* parent) : CapsuleButton(text, padding, parent) {
    setFont(Fonts::system(13, QFont::Medium));
}

void SecondaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : disabledOpacity);
    const QRectF bounds = QRectF(rect());
    painter.fillPath(capsule(bounds), Theme::hairline.current());
    painter.fillPath(capsule(bounds.adjusted(1, 1, -1, -1)),
                     (isDown() ? Theme::surfacePressed : Theme::surface).current());
    drawLabel(painter, Theme::textPrimary.current());
}

} // namespace orvel
