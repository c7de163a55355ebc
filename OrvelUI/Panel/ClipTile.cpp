/*
 * Draws one clip as a small square. paint() lets choose() pick the content from the clip's lock
 * state, kind, metadata and stored files, fills the rounded square accordingly, then adds the rim
 * and the application badge. Pictures come from the shared ThumbnailCache: a cached one is drawn
 * at once, any other is requested with pictureArrived as callback, so a tile may first show only
 * its background and gain the picture on a later repaint.
 */
#include "OrvelUI/Panel/ClipTile.h"
#include "OrvelUI/Shared/Brand.h"

#include "OrvelStore/AssetStore.h"
#include "OrvelServices/PanelModel/KindSymbol.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvel {
namespace {

QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A cached picture at once; otherwise none now, and `arrived` once it has been decoded.
QPixmap thumbnail(const std::filesystem::path& file, int pixels, const std::function<void()>& arrived) {
    ThumbnailCache& cache = ThumbnailCache::shared();
    if (auto hit = cache.cached(ThumbnailCache::thumbnailKey(file, pixels))) {
        return *hit;
    }
    // The lambda holds its own copy of `arrived`, so it does not refer to the tile that asked. A
    // failed decode makes no call: the background stays, and no repaint is prompted that would
    // lead back here for the same file.
    cache.thumbnail(file, pixels, [arrived](const std::optional<QPixmap>& picture) {
        if (picture && arrived) {
            arrived();
        }
    });
    return {};
}

QPixmap fileIcon(const std::filesystem::path& file, const std::function<void()>& arrived) {
    ThumbnailCache& cache = ThumbnailCache::shared();
    if (auto hit = cache.cached(ThumbnailCache::fileIconKey(file))) {
        return *hit;
    }
    cache.fileIcon(file, [arrived](const QPixmap&) {
        if (arrived) {
            arrived();
        }
    });
    return {};
}

// Scales the picture to cover the rect and centres it; what sticks out is left to the caller's
// clip. A 200×100 picture in a 36×36 square takes the larger scale, 0.36, is drawn 72×36 and
// overhangs by 18 at the left and right. A null picture, as while loading, has no size to divide
// by and is skipped.
void drawFilled(QPainter& painter, const QRectF& rect, const QPixmap& picture) {
    if (picture.isNull()) {
        return;
    }
    const QSizeF source = picture.size();
    const double scale = std::max(rect.width() / source.width(), rect.height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.drawPixmap(target, picture, QRectF(QPointF(0, 0), source));
}

// Scales the picture to lie wholly inside the rect, enlarging a small one. Proportions come from
// the device-independent size, but the source rectangle is in the pixmap's own pixels: a 64×64
// pixmap with ratio 2 counts as 32×32 here and is still read in full.
void drawFitted(QPainter& painter, const QRectF& rect, const QPixmap& picture) {
    const QSizeF source = picture.deviceIndependentSize();
    const double scale = std::min(rect.width() / source.width(), rect.height() / source.height());
    const QSizeF drawn = source * scale;
    painter.drawPixmap(QRectF(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                              drawn.width(), drawn.height()),
                       picture, QRectF(QPointF(0, 0), picture.size()));
}

void drawSymbol(QPainter& painter, const QRectF& rect, std::string_view name, double points, const QColor& ink) {
    const int side = int(std::lround(points));
    const QRectF target(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0, side, side);
    painter.drawPixmap(target.toRect(), Symbols::pixmap(name, QSize(side, side), ink, painter.device()->devicePixelRatioF()));
}

std::optional<std::filesystem::path> assetFile(const AssetStore* assets, const IndirectOptional<std::string>& name) {
    if (!assets || !name) {
        return std::nullopt;
    }
    return assets->path(*name);
}

} // namespace

QColor ClipTile::parseHex(std::string_view hex) {
    return Brand::colorFromHex(hex).value_or(QColor());
}

int ClipTile::thumbnailPixels() const {
    return static_cast<int>(size * 2);
}

// The lock is tested before the kind, so a locked clip shows no thumbnail, colour or favicon.
// Cases that need a file try their sources in order and end at the kind's symbol when there is
// none.
ClipTile::Choice ClipTile::choose() const {
    const ClipMetadata& meta = clip.metadata;
    const auto kindChoice = [this] { return Choice{Content::symbol, std::string(kindSymbol(clip.kind)), {}, {}}; };
    if (clip.isLocked) {
        return {Content::lock, "lock.fill", {}, {}};
    }
    switch (clip.kind) {
    case ClipKind::color:
        return {Content::colour, {}, meta.colorHex ? parseHex(*meta.colorHex) : QColor(), {}};
    case ClipKind::image:
    case ClipKind::screenshot: {
        if (auto file = assetFile(assets, clip.previewAsset)) {
            // This overload reports errors instead of throwing: a path that cannot be examined
            // counts as missing, and the next source is tried.
            std::error_code error;
            if (std::filesystem::exists(*file, error)) {
                return {Content::thumbnail, {}, {}, *file};
            }
        }
        if (meta.firstFilePath) {
            std::error_code error;
            if (std::filesystem::exists(*meta.firstFilePath, error)) {
                return {Content::thumbnail, {}, {}, std::filesystem::path(*meta.firstFilePath)};
            }
        }
        return kindChoice();
    }
    case ClipKind::link:
        if (auto favicon = assetFile(assets, meta.faviconAsset)) {
            return {Content::favicon, {}, {}, *favicon};
        }
        return kindChoice();
    case ClipKind::video:
        if (auto file = assetFile(assets, clip.previewAsset)) {
            return {Content::thumbnail, {}, {}, *file};
        }
        // A video without a preview asset is shown like a file, by the icon of its first path.
        [[fallthrough]];
    case ClipKind::file:
        if (meta.firstFilePath) {
            return {Content::fileIcon, {}, {}, std::filesystem::path(*meta.firstFilePath)};
        }
        return kindChoice();
    case ClipKind::text:
    case ClipKind::email:
    case ClipKind::code: break;
    }
    return kindChoice();
}

void ClipTile::paint(QPainter& painter, QPointF origin, ColorScheme scheme) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(origin, QSizeF(size, size));
    const QPainterPath shape = rounded(square, cornerRadius);
    const Theme::KindColors kind = Theme::kindColors(clip.kind);
    const Choice choice = choose();

    painter.save();
    // The clip belongs to the inner save(), so the matching restore() lifts it before the badge,
    // which reaches past the square, is drawn.
    painter.setClipPath(shape);
    switch (choice.content) {
    case Content::lock:
        painter.fillRect(square, Theme::accentSoft.resolve(scheme));
        drawSymbol(painter, square, choice.symbol, 14, Theme::accent.resolve(scheme));
        break;
    case Content::colour:
        // A translucent colour shows over the neutral fill, as a swatch does.
        painter.fillRect(square, Theme::surfaceMuted.resolve(scheme));
        if (choice.colour.isValid()) {
            painter.fillRect(square, choice.colour);
        }
        break;
    case Content::thumbnail: {
        const QPixmap picture = thumbnail(choice.file, thumbnailPixels(), pictureArrived);
        painter.fillRect(square, Theme::surfaceMuted.resolve(scheme)); // placeholder until it loads
        drawFilled(painter, square, picture);
        break;
    }
    case Content::favicon: {
        painter.fillRect(square, kind.tile.resolve(scheme));
        const QRectF icon(square.center() - QPointF(10, 10), QSizeF(20, 20));
        // Intersecting keeps the tile's outline in force while rounding the icon, and cuts off
        // what drawFilled lets overhang.
        painter.setClipPath(rounded(icon, 4), Qt::IntersectClip);
        drawFilled(painter, icon, thumbnail(choice.file, faviconPixels, pictureArrived));
        break;
    }
    case Content::fileIcon: {
        painter.fillRect(square, kind.tile.resolve(scheme));
        const QPixmap icon = fileIcon(choice.file, pictureArrived);
        // drawFitted divides by the picture's size without a check of its own, so an icon that has
        // not arrived must be stopped here.
        if (!icon.isNull()) {
            drawFitted(painter, square.adjusted(3, 3, -3, -3), icon);
        }
        break;
    }
    case Content::symbol:
        painter.fillRect(square, kind.tile.resolve(scheme));
        drawSymbol(painter, square, choice.symbol, 15, kind.symbol.resolve(scheme));
        break;
    }
    painter.restore();

    QColor rim = Theme::hairline.resolve(scheme);
    rim.setAlphaF(0.7f);
    painter.setPen(QPen(rim, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-unit inset keeps the 1-wide pen inside the square; the radius shrinks equally so
    // the curves stay concentric.
    painter.drawPath(rounded(square.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));

    // The source application's icon, when the desktop knows it, hangs over the corner.
    if (clip.source.bundleID && !clip.source.bundleID->empty()) {
        if (const auto app = ThumbnailCache::shared().appIcon(*clip.source.bundleID, pictureArrived)) {
            // With the square at 0 and a size of 36, the badge starts at 36 − 16 + 5 = 25 and ends
            // at 41.
            const QRectF badge(square.right() - badgeSide + badgeOverhang, square.bottom() - badgeSide + badgeOverhang,
                               badgeSide, badgeSide);
            drawFitted(painter, badge, *app);
        }
    }
    painter.restore();
}

} // namespace orvel
