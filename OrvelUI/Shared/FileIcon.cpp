#include "OrvelUI/Shared/FileIcon.h"

#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QPainter>

#include <utility>

namespace orvel {

FileIcon::FileIcon(QWidget* parent, ThumbnailCache* cache)
    : QWidget(parent), cache_(cache ? *cache : ThumbnailCache::shared()), picture_(*this, fadeMs) {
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
    picture_.want(ThumbnailCache::fileIconKey(path));
    if (auto hit = cache_.cached(picture_.key())) {
        picture_.show(std::move(hit));
        return;
    }
    // The previous path's icon would be wrong for this one.
    picture_.show(std::nullopt);
    cache_.fileIcon(path, picture_.receiver());
}

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    picture_.paint(painter, rect(), FadingPicture::Fit::fit);
}

} // namespace orvel
