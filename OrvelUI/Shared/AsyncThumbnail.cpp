#include "OrvelUI/Shared/AsyncThumbnail.h"

#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QPainter>

namespace orvel {

AsyncThumbnail::AsyncThumbnail(QWidget* parent, ThumbnailCache* cache)
    : QWidget(parent), cache_(cache ? *cache : ThumbnailCache::shared()), picture_(*this, fadeMs) {}

void AsyncThumbnail::setSource(const std::filesystem::path& file, int pixelSize) {
    pixelSize_ = pixelSize;
    if (file_ == file) {
        return;
    }
    file_ = file;
    load();
}

void AsyncThumbnail::load() {
    // The previous picture stays until the new one is there.
    picture_.want(ThumbnailCache::thumbnailKey(*file_, pixelSize_));
    if (auto hit = cache_.cached(picture_.key())) {
        picture_.show(std::move(hit));
        return;
    }
    cache_.thumbnail(*file_, pixelSize_, picture_.receiver());
}

void AsyncThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_.image()) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.1f); // the fourth level of the foreground
        painter.fillRect(rect(), fill);
        return;
    }
    picture_.paint(painter, rect(), FadingPicture::Fit::fill);
}

} // namespace orvel
