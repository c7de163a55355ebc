#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers this pulls in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelServices/PanelModel/PanelFilter.h"
#endif
#include "OrvelPlatform/Appearance/Appearance.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QMimeData;
class QVariantAnimation;

namespace orvel {

class Clock;
class PanelViewModel;

// The row of capsule chips beside the search field: All, each kind in the history, Snippets,
// the chosen collection while one is the scope, and the Collections menu. Only the active chip
// shows its title; a highlight glides to it. A row dragged out of the list can be dropped on a
// collection chip to add the clip to that collection. Re-renders from the panel model.
class ScopeBar final : public QWidget {
    Q_OBJECT
public:
    // The library behind the model is where dropped clips are added. `clock` may be null (the
    // system's); it times drops against the drag's start.
    explicit ScopeBar(PanelViewModel& model, const Clock* clock = nullptr, QWidget* parent = nullptr);
    ~ScopeBar() override;

    static constexpr double padding = 3;
    static constexpr double spacing = 2;
    static constexpr double chipWidth = 26;
    static constexpr double chipHeight = 24;
    static constexpr double activePadding = 9;
    static constexpr double iconTitleGap = 5;

    // One chip as laid out now.
    struct Chip {
        PanelFilter scope;
        std::string symbol;
        QString title;
        bool isActive = false;
        QRectF rect;
        QString toolTip() const;
    };
    std::vector<Chip> chips() const;
    // Empty when the library has no collections.
    QRectF collectionsButtonRect() const;
    std::optional<std::size_t> chipAt(QPointF point) const;
    // Makes the chip's scope the model's filter, as a click on it does.
    void choose(std::size_t chip);

    // The Collections menu as it would open now: one checkable entry per collection.
    std::unique_ptr<QMenu> collectionsMenu();

    // How far each chip is into its hover look, 0 to 1: the fill and ink fade in and out.
    double hoverLevel(std::size_t chip) const;
    // No highlight glides and no hover look fades.
    bool isSettled() const { return !highlightFrom_ && !hoverLeaving_ && hoverProgress_ == 1; }

    // Fixes the appearance the bar is drawn in (tests, snapshots); none: Appearance::current().
    void setColorScheme(std::optional<ColorScheme> scheme);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ColorScheme scheme() const;
    void filterChanged();
    void setHover(std::optional<std::size_t> chip);
    // Adds the recorded row drag's clip to the chip's collection; false when the drop is refused.
    bool drop(const Chip& chip, const QMimeData& data);

    PanelViewModel& model_;
    const Clock& clock_;
    std::optional<ColorScheme> scheme_;
    std::optional<std::size_t> hover_;
    std::optional<std::size_t> hoverLeaving_; // fading out while hover_ fades in
    double hoverProgress_ = 1;
    QVariantAnimation* hoverFade_ = nullptr;
    std::optional<std::size_t> pressed_;
    std::optional<std::size_t> dropTarget_;
    // The highlight's frame while it glides; none when it sits on the active chip.
    std::optional<QRectF> highlightFrom_;
    double highlightProgress_ = 1;
    QRectF lastActiveRect_;
    QVariantAnimation* glide_ = nullptr;
};

} // namespace orvel
