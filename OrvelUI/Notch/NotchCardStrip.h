#pragma once

#include "OrvelUI/Notch/NotchShelfActions.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace orvel {

class PanelViewModel;

// The shelf's strip of clip cards: one row of at most 80 cards of the model's results, scrolled
// sideways, fading out at both ends. One widget paints every card (no widget per clip). A click
// pastes, the hover buttons copy and delete, a drag carries the clip out, the context menu offers
// the rest. When the shelf opens the cards rise in one after another.
class NotchCardStrip final : public QWidget {
public:
    static constexpr int maximumCards = 80;
    static constexpr double spacing = 10;
    static constexpr double padding = 4;
    static constexpr double areaHeight = 164;

    NotchCardStrip(PanelViewModel& model, const NotchShelfActions& actions, QWidget* parent = nullptr);

    int cardCount() const;
    // In the strip's coordinates, scrolled.
    QRectF cardRect(int index) const;
    std::optional<int> cardAt(QPointF point) const;
    double scrollOffset() const { return offset_; }
    double maximumOffset() const;
    // Cards rise in when the shelf opens and drop away when it closes.
    // Without `animated` they are in place at once.
    void setShown(bool shown, bool animated = true);
    bool isCascading() const { return cascade_.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setOffset(double offset);
    void centreSelection();
    void scrollToStart();
    void setHovered(std::optional<int> index);
    // How far card `index` has risen in, 0...1, at the cascade's current time.
    double rise(int index) const;

    PanelViewModel& model_;
    const NotchShelfActions& actions_;
    double offset_ = 0;
    std::optional<int> hovered_;
    std::optional<int> pressed_;
    QPoint pressPoint_;
    QVariantAnimation scroll_;
    bool shown_ = false;
    QTimer cascade_;
    QElapsedTimer cascadeClock_;
};

} // namespace orvel
