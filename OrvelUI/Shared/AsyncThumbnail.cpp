#include "OrvelUI/Shared/AsyncThumbnail.h"

#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace orvel {

AsyncThumbnail::AsyncThumbnail(QWidget* parent, ThumbnailCache* cache)
    : QWidget(parent), cache_(cache ? *cache : ThumbnailCache::shared()) {
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(fadeMs);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void AsyncThumbnail::setSource(const std::filesystem::path& file, int pixelSize) {
    pixelSize_ = pixelSize;
    if (file_ == file) {
        return;
    }
    file_ = file;
    load();
}

void AsyncThumbnail::load() {
    key_ = ThumbnailCache::thumbnailKey(*file_, pixelSize_);
    if (auto hit = cache_.cached(key_)) {
        fade_.stop();
        image_ = std::move(hit);
        update();
        return;
    }
    QPointer<AsyncThumbnail> self(this);
    cache_.thumbnail(*file_, pixelSize_, [self, key = key_](std::optional<QPixmap> picture) {
        // The view is gone, or shows another file by now.
        if (!self || self->key_ != key) {
            return;
        }
        self->image_ = std::move(picture);
        self->fade_.stop();
        self->fade_.start();
        self->update();
    });
}

void AsyncThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame = rect();
    if (!image_) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.1f); // the fourth level of the foreground
        painter.fillRect(frame, fill);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isFading()) {
        painter.setOpacity(fade_.currentValue().toDouble());
    }
    const QSizeF source = image_->deviceIndependentSize();
    const double scale = std::max(frame.width() / source.width(), frame.height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.drawPixmap(target, *image_, QRectF(QPointF(0, 0), image_->size()));
}

} // namespace orvel
