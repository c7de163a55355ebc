#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelPlatform/Appearance/Appearance.h"

#include <QColor>
#include <QPointF>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QPainter;

namespace orvel {

class AssetStore;

// The square picture of one clip: a thumbnail, a colour swatch, a favicon, a file's icon, a lock
// or the kind's symbol, with the source application's icon over its corner. It keeps nothing:
// the content is chosen again each time it is drawn.
struct ClipTile {
    static constexpr double cornerRadius = 9;
    static constexpr double badgeSide = 16;
    static constexpr double badgeOverhang = 5;
    static constexpr int faviconPixels = 64;

    ClipHeader clip;
    const AssetStore* assets = nullptr; // none: no preview assets or favicons
    double size = 36;
    // Called on the main thread when a picture this tile asked for has been decoded: the
    // caller repaints, and the tile then draws whatever clip it shows by that time.
    std::function<void()> pictureArrived = {};

    enum class Content { lock, colour, thumbnail, favicon, fileIcon, symbol };
    struct Choice {
        Content content = Content::symbol;
        std::string symbol;          // the kind's symbol, or "lock.fill"
        QColor colour;               // a colour item's fill; invalid: the neutral fill
        std::filesystem::path file;  // the thumbnail's, favicon's or file icon's source
    };
    Choice choose() const;

    // Thumbnails are asked for at twice the side, never at full size.
    int thumbnailPixels() const;

    // Draws the tile with its top-left corner at `origin`; the badge may overhang the square.
    void paint(QPainter& painter, QPointF origin, ColorScheme scheme) const;

    // "#RRGGBB" or "#RRGGBBAA" (the "#" optional); invalid for anything else.
    static QColor parseHex(std::string_view hex);
};

} // namespace orvel
