/*
 * Holds one optional picture for a view and paints it, at rising opacity while a fade runs. The
 * caller names its source with want(), then either calls show() with a picture at hand or gives
 * receiver() to whatever will answer later. want() must come first, because receiver() captures
 * the key of that moment.
 */
#include "OrvelUI/Shared/FadingPicture.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace orvel {

FadingPicture::FadingPicture(QWidget& view, int fadeMs) : QObject(&view), view_(view) {
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(fadeMs);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, &view, qOverload<>(&QWidget::update));
}

void FadingPicture::show(std::optional<QPixmap> picture) {
    fade_.stop();
    image_ = std::move(picture);
    view_.update();
}

std::function<void(std::optional<QPixmap>)> FadingPicture::receiver() {
    return [self = QPointer<FadingPicture>(this), key = key_](std::optional<QPixmap> picture) {
        // The view is gone, or wants another source by now.
        if (!self || self->key_ != key) {
            return;
        }
        self->image_ = std::move(picture);
        // start() does nothing on a running animation, so a second answer needs the stop to fade
        // from 0 again.
        self->fade_.stop();
        self->fade_.start();
        self->view_.update();
    };
}

void FadingPicture::paint(QPainter& painter, const QRectF& frame, Fit fit) const {
    if (!image_) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isFading()) {
        painter.setOpacity(fade_.currentValue().toDouble());
    }
    const QSizeF source = image_->deviceIndependentSize();
    const double across = frame.width() / source.width();
    const double down = frame.height() / source.height();
    // A 200x100 picture in a 50x50 frame has ratios 0.25 and 0.5: fill takes 0.5 and draws 100x50,
    // fit takes 0.25 and draws 50x25.
    const QSizeF drawn = source * (fit == Fit::fill ? std::max(across, down) : std::min(across, down));
    const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    // The source rectangle is in the pixmap's own pixels, while the layout above used
    // device-independent ones; they differ on scaled screens.
    painter.drawPixmap(target, *image_, QRectF(QPointF(0, 0), image_->size()));
    painter.restore();
}

} // namespace orvel
