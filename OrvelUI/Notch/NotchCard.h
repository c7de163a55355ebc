#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipHeader.h"

#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace orvel {

class AssetStore;

// One clip card of the notch shelf's strip: its preview chosen by kind above, the title and
// where it came from below, brighter under the pointer with delete and copy buttons, outlined in
// the accent when selected. Chosen again from the header at every drawing; keeps nothing.
struct NotchCard {
    static constexpr double width = 168;
    static constexpr double height = 156;
    static constexpr double cornerRadius = 16;
    static constexpr double defaultPreviewHeight = 98;
    static constexpr int imagePixels = 420;
    static constexpr int faviconPixels = 96;
    static constexpr double buttonSide = 24;
    static constexpr double hoverScale = 1.035;

    ClipHeader clip;
    const AssetStore* assets = nullptr;
    bool isSelected = false;
    bool hovering = false;
    double previewHeight = defaultPreviewHeight;
    Date now;
    // Called on the main thread when a picture the card asked for has been decoded.
    std::function<void()> pictureArrived = {};

    // Draws the card into `rect` (its 168 x 156 frame).
    void paint(QPainter& painter, const QRectF& rect) const;

    // The hover buttons of a card in `rect`: delete always, copy only for an open clip.
    static QRectF deleteButton(const QRectF& rect, bool locked);
    static std::optional<QRectF> copyButton(const QRectF& rect, bool locked);

private:
    void paintPreview(QPainter& painter, const QRectF& area) const;
    void paintCaption(QPainter& painter, const QRectF& area) const;
    void paintButtons(QPainter& painter, const QRectF& rect) const;
};

} // namespace orvel
