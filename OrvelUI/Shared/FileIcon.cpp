#include "OrvelUI/Shared/FileIcon.h"

#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace orvel {

FileIcon::FileIcon(QWidget* parent, ThumbnailCache* cache)
    : QWidget(parent), cache_(cache ? *cache : ThumbnailCache::shared()) {
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(fadeMs);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // An icon drawn in the old appearance's text colour is drawn again in the new one.
    connect(&cache_, &ThumbnailCache::tintedDropped, this, [this] {
        if (const auto path = std::exchange(path_, std::nullopt)) {
            setPath(*path);
        }
    });
}

void FileIcon::setPath(const std::filesystem::path& path) {
    if (path_ == path) {
        return;
    }
    path_ = path;
    const QString key = ThumbnailCache::fileIconKey(path);
    if (auto hit = cache_.cached(key)) {
        fade_.stop();
        image_ = std::move(hit);
        update();
        return;
    }
    // The previous path's icon would be wrong for this one.
    image_.reset();
    update();
    QPointer<FileIcon> self(this);
    cache_.fileIcon(path, [self, path](QPixmap icon) {
        if (!self || self->path_ != path) {
            return;
        }
        self->image_ = std::move(icon);
        self->fade_.stop();
        self->fade_.start();
        self->update();
    });
}

void FileIcon::paintEvent(QPaintEvent*) {
    if (!image_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isFading()) {
        painter.setOpacity(fade_.currentValue().toDouble());
    }
    const QSizeF source = image_->deviceIndependentSize();
    const QRectF frame = rect();
    const double scale = std::min(frame.width() / source.width(), frame.height() / source.height());
    const QSizeF drawn = source * scale;
    painter.drawPixmap(QRectF(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                              drawn.width(), drawn.height()),
                       *image_, QRectF(QPointF(0, 0), image_->size()));
}

} // namespace orvel
