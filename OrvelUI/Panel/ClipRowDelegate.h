#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Panel/PanelActions.h"
#endif
#include "OrvelPlatform/Appearance/Appearance.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QTimer;

#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace orvel {

class AssetStore;
class PanelViewModel;

// Paints the rows of the panel's result list, one per row of PanelViewModel::rows() (by the
// index's row): a section heading, or a clip with its tile, title, facts, badges and either its
// row buttons or its quick-pick number. Selection comes from the panel model, hovering from the
// view. The row buttons are painted and hit-tested here; a click on one runs its action on the
// next turn of the event loop, since the action may refresh the list under the click.
class ClipRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button { ai, preview, copy };

    // The model must outlive the delegate. `assets` may be null (no thumbnails).
    ClipRowDelegate(const PanelViewModel& model, PanelActions actions, const AssetStore* assets,
                    QObject* parent = nullptr);

    // What the subtitles' ages are measured against; by default the current time, calendar and
    // locale, read again whenever the rows change.
    void setContextSource(std::function<ClipRowFacts::Context()> source);
    // Fixes the appearance rows are drawn in (tests, snapshots); none: Appearance::current().
    void setColorScheme(std::optional<ColorScheme> scheme);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The row buttons showing in a clip row of that rectangle, left to right.
    struct ButtonSlot {
        Button button;
        QRect rect;
    };
    std::vector<ButtonSlot> buttonSlots(const ClipHeader& clip, const QRect& row, bool hovered) const;
    std::optional<Button> buttonAt(const ClipHeader& clip, const QRect& row, bool hovered, QPoint point) const;

    static constexpr double sectionHeaderHeight = 30;

    // The clip whose row the pointer is over (none: no row). Its hover fill and, where the
    // setting shows them on hover, its buttons ease in over 0.12 s; the last row's ease out.
    void setHoveredClip(std::optional<std::int64_t> id);
    const std::optional<std::int64_t>& hoveredClip() const { return hoveredClip_; }
    // How far the row's hover fill and its buttons have come, 0 to 1.
    double hoverLevel(std::int64_t id) const;
    double buttonsLevel(std::int64_t id) const;
    // The texts of the row as drawn now.
    ClipRowFacts facts(const ClipHeader& clip) const;

    static constexpr int fadeMs = 120;

private:
    // What decides a row's look: the hovered, the focused and the selected clips.
    struct Looks {
        std::optional<std::int64_t> hovered;
        std::optional<std::int64_t> focused;
        std::set<std::int64_t> selected;
    };
    struct Fade {
        double from = 0;
        double to = 0;
        qint64 startMs = 0;
    };
    Looks looksNow() const;
    bool showsButtonsIn(const Looks& looks, std::int64_t id) const;
    double level(const std::unordered_map<std::int64_t, Fade>& fades, std::int64_t id, double target) const;
    void restyle(); // eases every row whose look changed since the last call
    std::vector<ButtonSlot> placedButtons(const ClipHeader& clip, const QRect& row) const;

    struct RowState {
        bool selected = false;
        bool focused = false;
        bool hovered = false;
        std::optional<int> quickPick;
    };
    RowState state(const ClipHeader& clip, const QStyleOptionViewItem& option) const;
    ColorScheme scheme() const;
    void paintClip(QPainter& painter, const QRect& rect, const ClipHeader& clip, const RowState& state,
                   const std::function<void()>& pictureArrived) const;
    void run(Button button, const ClipHeader& clip);

    const PanelViewModel& model_;
    PanelActions actions_;
    const AssetStore* assets_;
    std::function<ClipRowFacts::Context()> contextSource_;
    mutable std::optional<ClipRowFacts::Context> context_;
    std::optional<ColorScheme> scheme_;
    QPersistentModelIndex pressedIndex_;
    std::optional<Button> pressedButton_;
    std::optional<std::int64_t> hoverClip_;
    std::optional<Button> hoverButton_;
    std::optional<std::int64_t> hoveredClip_;
    Looks shown_;
    std::unordered_map<std::int64_t, Fade> hoverFades_;
    std::unordered_map<std::int64_t, Fade> buttonFades_;
    QElapsedTimer clock_;
    QTimer* ticker_ = nullptr;
};

} // namespace orvel
