/*
 * Paints a filled capsule with a label from the button's enabled, pressed and destructive state,
 * reading the theme colours at each paint.
 */
#include "OrvelUI/Shared/PrimaryButton.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>

namespace orvel {
namespace {

constexpr double pressedFillOpacity = 0.85;
constexpr double disabledOpacity = 0.45;

} // namespace

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : CapsuleButton(text, padding, parent) {
    setFont(Fonts::system(13, QFont::DemiBold));
}

void PrimaryButton::setDestructive(bool destructive) {
    destructive_ = destructive;
    update();
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity applies to the whole painter, label included, whereas the pressed alpha below
    // belongs to the fill colour alone.
    painter.setOpacity(isEnabled() ? 1 : disabledOpacity);
    QColor fill = (destructive_ ? Theme::danger : Theme::ink).current();
    fill.setAlphaF(isDown() ? pressedFillOpacity : 1);
    painter.fillPath(capsule(QRectF(rect())), fill);
    drawLabel(painter, Theme::onInk.current());
}

} // namespace orvel
