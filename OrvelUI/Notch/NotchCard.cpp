/*
 * Paints one clip as a card: a preview on top, a caption with title and subtitle below, and round
 * buttons while hovered. paint lays down the glow, the background and the clipped contents, then
 * the outline, then the buttons; paintPreview picks its drawing by what NotchCardFacts::preview
 * returns. Pictures come from the shared ThumbnailCache: on a miss the card is drawn without the
 * picture, and pictureArrived is handed over to be called when the load ends, so that the card can
 * be painted again.
 */
#include "OrvelUI/Notch/NotchCard.h"

#include "OrvelUI/Notch/NotchCardFacts.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/ThumbnailCache.h"
#include "OrvelUI/Shared/WindowChrome.h"
#include "OrvelStore/AssetStore.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QSet>

namespace orvel {
namespace {

using NotchCardFacts::Preview;

QColor white(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor grey(double level) {
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level));
}

// The pixmap is asked for in whole units at twice the resolution or more, then scaled into the
// exact box. A side of 10.5 is requested as 11 and drawn at 10.5.
void drawSymbol(QPainter& painter, std::string_view name, const QPointF& centre, double side, const QColor& colour) {
    const qreal ratio = std::max<qreal>(2, painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1);
    const QPixmap pixmap = Symbols::pixmap(name, QSize(qRound(side), qRound(side)), colour, ratio);
    painter.drawPixmap(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), pixmap,
                       QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
}

// Asks once per picture; the cache answers at once on a hit.
std::optional<QPixmap> picture(const std::filesystem::path& file, int pixels, const std::function<void()>& arrived) {
    ThumbnailCache& cache = ThumbnailCache::shared();
    const QString key = ThumbnailCache::thumbnailKey(file, pixels);
    if (auto hit = cache.cached(key)) {
        return hit;
    }
    // Shared by all cards, so repeated paints during a load do not start a second one.
    static QSet<QString> asked;
    if (!asked.contains(key)) {
        asked.insert(key);
        cache.thumbnail(file, pixels, [key, arrived](std::optional<QPixmap>) {
            // Removed whether or not a picture came, so a later paint can ask again after a failed
            // load.
            asked.remove(key);
            if (arrived) {
                arrived();
            }
        });
    }
    return std::nullopt;
}

// The picture filling the area, its overflow cropped.
void drawFilled(QPainter& painter, const QPixmap& pixmap, const QRectF& area) {
    const QSizeF source = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    // A null pixmap has no size, and the scale below would divide by zero.
    if (source.isEmpty()) {
        return;
    }
    // The larger ratio covers the area in both directions. A 400 by 200 picture in a 200 by 150
    // area gets max(0.5, 0.75) = 0.75, is drawn at 300 by 150, and loses 50 on each side.
    const double scale = std::max(area.width() / source.width(), area.height() / source.height());
    const QSizeF shown = source * scale;
    const QRectF target(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2, shown.width(),
                        shown.height());
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter.restore();
}

void verticalGradient(QPainter& painter, const QRectF& area, double top, double bottom) {
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, grey(top));
    gradient.setColorAt(1, grey(bottom));
    painter.fillRect(area, gradient);
}

void elidedLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour,
                Qt::TextElideMode mode, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, align, QFontMetricsF(font).elidedText(text, mode, rect.width()));
}

} // namespace

// An unlocked card has the copy button in the top right corner, so delete moves left by one button
// and a gap of 5. On a locked card delete takes the corner itself.
QRectF NotchCard::deleteButton(const QRectF& rect, bool locked) {
    constexpr double padding = 7;
    constexpr double spacing = 5;
    const double right = rect.right() - padding - (locked ? 0 : buttonSide + spacing);
    return {right - buttonSide, rect.top() + padding, buttonSide, buttonSide};
}

// The insets of 7 have to match padding in deleteButton, which counts on this place to keep the
// two side by side.
std::optional<QRectF> NotchCard::copyButton(const QRectF& rect, bool locked) {
    if (locked) {
        return std::nullopt;
    }
    return QRectF(rect.right() - 7 - buttonSide, rect.top() + 7, buttonSide, buttonSide);
}

// rect gives the position and the outline, while the preview and caption take their size from
// width, height and previewHeight, so rect has to have the card's own size.
void NotchCard::paint(QPainter& painter, const QRectF& rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor accent = notchAccentColor();
    const QPainterPath shape = WindowChrome::roundedRect(rect, cornerRadius);
    if (isSelected) {
        QColor glow = accent;
        glow.setAlphaF(0.35f);
        WindowChrome::paintShadow(painter, shape, glow, 10, 0);
    }
    painter.fillPath(shape, white(hovering ? 0.115 : 0.07));
    // The rounded clip holds for the preview and caption only. It is lifted before the outline, so
    // that the stroke is not cut along its edge.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    paintPreview(painter, QRectF(rect.left(), rect.top(), width, previewHeight));
    paintCaption(painter, QRectF(rect.left(), rect.top() + previewHeight, width, height - previewHeight));
    painter.restore();
    const double border = isSelected ? 1.5 : 1;
    // Inset by half the pen, since a stroke is centred on its path: at 1.5 the path moves in by
    // 0.75 and the radius shrinks as much, which keeps the outer edge on rect.
    const QPainterPath edge =
        WindowChrome::roundedRect(rect.adjusted(border / 2, border / 2, -border / 2, -border / 2), cornerRadius - border / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(isSelected ? accent : white(hovering ? 0.16 : 0.08), border));
    painter.drawPath(edge);
    if (hovering) {
        paintButtons(painter, rect);
    }
    painter.restore();
}

void NotchCard::paintPreview(QPainter& painter, const QRectF& area) const {
    const QColor accent = notchAccentColor();
    switch (NotchCardFacts::preview(clip)) {
    case Preview::lock:
        verticalGradient(painter, area, 0.16, 0.1);
        drawSymbol(painter, "lock.fill", area.center(), 22, accent);
        return;
    case Preview::text:
    case Preview::code: {
        const bool code = NotchCardFacts::preview(clip) == Preview::code;
        if (code) {
            painter.fillRect(area, white(0.03));
        }
        const QFont font = code ? Fonts::monospaced(10.5) : Fonts::system(12, QFont::Medium);
        const QFontMetricsF metrics(font);
        const double lineHeight = metrics.lineSpacing() * (code ? 1.12 : 1.0);
        // Room for five lines, or for what the area has below the top inset if that is less. For
        // plain text, a line spacing of 15 gives a box 75 high.
        const QRectF text(area.left() + 11, area.top() + 10, area.width() - 22,
                          std::min(area.height() - 10, lineHeight * 5));
        painter.setFont(font);
        painter.setPen(code ? QColor::fromRgbF(0.72f, 0.86f, 0.98f) : white(0.88));
        painter.save();
        painter.setClipRect(text, Qt::IntersectClip);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdString(NotchCardFacts::previewText(clip)));
        painter.restore();
        return;
    }
    case Preview::linkImage: {
        painter.fillRect(area, grey(0.12));
        if (assets != nullptr) {
            // The asset name is read without a test, so this case counts on preview choosing
            // linkImage only when one is set. Until the picture is there, the grey fill stays.
            if (auto file = assets->path(*clip.metadata.linkImageAsset)) {
                if (auto image = picture(*file, imagePixels, pictureArrived)) {
                    drawFilled(painter, *image, area);
                }
            }
        }
        return;
    }
    case Preview::linkCard: {
        QLinearGradient gradient(area.topLeft(), area.bottomRight());
        gradient.setColorAt(0, QColor::fromRgbF(0.17f, 0.19f, 0.29f));
        gradient.setColorAt(1, QColor::fromRgbF(0.09f, 0.10f, 0.15f));
        painter.fillRect(area, gradient);
        const auto path = NotchCardFacts::linkPath(clip);
        const QFont hostFont = Fonts::system(12.5, QFont::DemiBold);
        const QFont pathFont = Fonts::system(10.5);
        const double hostHeight = QFontMetricsF(hostFont).height();
        const double pathHeight = path ? QFontMetricsF(pathFont).height() + 2 : 0;
        // Icon, gap, host and optional path are centred as one block. A host 16 high and a path of
        // 13 + 2 give 67 in all; around a centre of 60 the icon starts at 26.5, the host at 62.5,
        // and the path ends at 93.5.
        const double total = 28 + 8 + hostHeight + pathHeight;
        double y = area.center().y() - total / 2;
        const QRectF icon(area.center().x() - 14, y, 28, 28);
        std::optional<QPixmap> favicon;
        if (clip.metadata.faviconAsset && assets != nullptr) {
            if (auto file = assets->path(*clip.metadata.faviconAsset)) {
                favicon = picture(*file, faviconPixels, pictureArrived);
            }
        }
        // The link symbol stands in when the clip has no favicon, when there is no asset store,
        // and while the favicon is still loading.
        if (favicon) {
            painter.save();
            painter.setClipPath(WindowChrome::roundedRect(icon, 7), Qt::IntersectClip);
            drawFilled(painter, *favicon, icon);
            painter.restore();
        } else {
            drawSymbol(painter, "link", icon.center(), 20, accent);
        }
        y += 28 + 8;
        const QString host = QString::fromStdString(NotchCardFacts::linkHost(clip).value_or(clip.title));
        elidedLine(painter, QRectF(area.left() + 12, y, area.width() - 24, hostHeight), host, hostFont, white(0.9),
                   Qt::ElideMiddle, Qt::AlignHCenter | Qt::AlignVCenter);
        if (path) {
            elidedLine(painter, QRectF(area.left() + 12, y + hostHeight + 2, area.width() - 24, pathHeight - 2),
                       QString::fromStdString(*path), pathFont, white(0.45), Qt::ElideMiddle,
                       Qt::AlignHCenter | Qt::AlignVCenter);
        }
        return;
    }
    case Preview::colour: {
        // A hex text that cannot be parsed gives the grey fill, but the label still shows it as
        // stored.
        const auto colour = clip.metadata.colorHex ? Brand::colorFromHex(*clip.metadata.colorHex) : std::nullopt;
        painter.fillRect(area, colour.value_or(grey(0.2)));
        const QString label = QString::fromStdString(clip.metadata.colorHex ? *clip.metadata.colorHex : clip.title);
        const QFont font = Fonts::monospaced(12, QFont::DemiBold);
        QColor ink = NotchCardFacts::isLightColour(clip) ? QColor(0, 0, 0) : QColor(Qt::white);
        ink.setAlphaF(NotchCardFacts::isLightColour(clip) ? 0.75f : 0.92f);
        elidedLine(painter, area.adjusted(10, 10, -10, -10), label, font, ink, Qt::ElideRight,
                   Qt::AlignLeft | Qt::AlignBottom);
        return;
    }
    case Preview::file: {
        verticalGradient(painter, area, 0.15, 0.09);
        if (clip.metadata.firstFilePath) {
            const QString key = ThumbnailCache::fileIconKey(*clip.metadata.firstFilePath);
            if (auto icon = ThumbnailCache::shared().cached(key)) {
                painter.drawPixmap(QRectF(area.center().x() - 27, area.center().y() - 27, 54, 54), *icon,
                                   QRectF(QPointF(0, 0), QSizeF(icon->size())));
            } else {
                // The callback holds a copy of pictureArrived and not this, so it does not depend
                // on the card still existing when the icon comes.
                ThumbnailCache::shared().fileIcon(*clip.metadata.firstFilePath,
                                                  [arrived = pictureArrived](QPixmap) {
                                                      if (arrived) {
                                                          arrived();
                                                      }
                                                  });
            }
        } else {
            // Only for a clip with no file path; a path whose icon is not cached yet shows just
            // the gradient.
            drawSymbol(painter, "doc", area.center(), 26, white(0.5));
        }
        return;
    }
    case Preview::media: {
        painter.fillRect(area, grey(0.12));
        std::optional<QPixmap> image;
        if (auto file = NotchCardFacts::previewImage(clip, assets)) {
            image = picture(*file, imagePixels, pictureArrived);
        }
        if (image) {
            drawFilled(painter, *image, area);
        } else {
            const std::string_view symbol = clip.kind == ClipKind::image        ? "photo"
                                            : clip.kind == ClipKind::screenshot ? "camera.viewfinder"
                                                                                : "film";
            drawSymbol(painter, symbol, area.center(), 26, white(0.4));
        }
        // Drawn last, so the badge lies over the middle of the picture or of the film symbol.
        if (clip.kind == ClipKind::video) {
            const QRectF badge(area.center().x() - 17, area.center().y() - 17, 34, 34);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 128));
            painter.drawEllipse(badge);
            drawSymbol(painter, "play.fill", badge.center(), 14, Qt::white);
        }
        return;
    }
    }
}

void NotchCard::paintCaption(QPainter& painter, const QRectF& area) const {
    const QFont titleFont = Fonts::system(12, QFont::DemiBold);
    const QFont subtitleFont = Fonts::system(10.5);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subtitleHeight = QFontMetricsF(subtitleFont).height();
    // Both lines and their gap of 3 are centred together: heights of 15 and 13 take 31, so around
    // a centre of 50 the title starts at 34.5 and the subtitle at 52.5.
    const double top = area.center().y() - (titleHeight + 3 + subtitleHeight) / 2;
    const QRectF line(area.left() + 11, top, area.width() - 22, titleHeight);
    // File titles are shortened in the middle, which keeps the end of a name, with its extension,
    // in view.
    elidedLine(painter, line, QString::fromStdString(NotchCardFacts::title(clip)), titleFont, white(0.92),
               clip.kind == ClipKind::file ? Qt::ElideMiddle : Qt::ElideRight);

    double x = line.left();
    const double y = top + titleHeight + 3;
    // Space for the pin is set aside before the subtitle is cut: 5 of gap and 8.5 of pin fit in
    // 14.
    const double right = line.right() - (clip.isPinned ? 14 : 0);
    if (clip.source.bundleID) {
        // Without an icon the subtitle starts at the left edge; with one it moves right by 17.
        if (auto icon = ThumbnailCache::shared().appIcon(*clip.source.bundleID, pictureArrived)) {
            painter.drawPixmap(QRectF(x, y + (subtitleHeight - 12) / 2, 12, 12), *icon,
                               QRectF(QPointF(0, 0), QSizeF(icon->size())));
            x += 12 + 5;
        }
    }
    const QString subtitle = QString::fromStdString(NotchCardFacts::subtitle(clip, now));
    const double available = std::max(0.0, right - x);
    // Cut here first, because the pin is placed by the width of the text as shown, not of the full
    // subtitle.
    const QString shown = QFontMetricsF(subtitleFont).elidedText(subtitle, Qt::ElideRight, available);
    elidedLine(painter, QRectF(x, y, available, subtitleHeight), shown, subtitleFont, white(0.45), Qt::ElideRight);
    if (clip.isPinned) {
        const double after = x + QFontMetricsF(subtitleFont).horizontalAdvance(shown) + 5;
        painter.save();
        // The origin moves to the pin's centre, 4.25 being half of 8.5, so that the turn of 35
        // degrees goes around the pin itself.
        painter.translate(after + 4.25, y + subtitleHeight / 2);
        painter.rotate(35);
        drawSymbol(painter, "pin.fill", QPointF(0, 0), 8.5, notchAccentColor());
        painter.restore();
    }
}

void NotchCard::paintButtons(QPainter& painter, const QRectF& rect) const {
    const auto button = [&](const QRectF& frame, std::string_view symbol) {
        painter.setPen(QPen(white(0.18), 1));
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
        drawSymbol(painter, symbol, frame.center(), 10.5, Qt::white);
    };
    button(deleteButton(rect, clip.isLocked), "trash");
    if (const auto copy = copyButton(rect, clip.isLocked)) {
        button(*copy, "doc.on.doc");
    }
}

} // namespace orvel
