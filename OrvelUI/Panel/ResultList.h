#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelUI/Panel/PanelActions.h"
#endif

#include <QAccessible>
#include <QListView>

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace orvel {

class AssetStore;
class ClipRowDelegate;
class PanelViewModel;

// The panel's sectioned list of results: one row per row of the model's rows (section headings
// and clips), painted by the result-row delegate and built only as they scroll into view. It
// keeps no state: the selection is the model's, clicks change it, a double click pastes, a
// right click opens the row's menu, a drag carries the clip. Keys are the panel controller's;
// the list only follows the selection, scrolling it into view with the least movement.
class ResultList final : public QListView {
    Q_OBJECT
public:
    // The model must outlive the list; `assets` may be null (no thumbnails).
    ResultList(PanelViewModel& model, PanelActions actions, const AssetStore* assets, QWidget* parent = nullptr);
    ~ResultList() override;

    ClipRowDelegate* rowDelegate() const { return delegate_; }
    const PanelViewModel& viewModel() const { return model_; }

    // What a click on the clip's row does to the selection, by the modifiers held: Ctrl toggles
    // the clip in the multi-selection, Shift extends from the anchor, else it alone is selected.
    static void click(PanelViewModel& model, std::int64_t id, Qt::KeyboardModifiers modifiers);

    // The row of the clip, if listed.
    std::optional<int> rowOf(std::int64_t id) const;
    // Brings the selected clip's row into view, moving as little as needed.
    void scrollToSelection();

    // The accessible element of a row, made when first asked for and dropped when the rows change.
    QAccessibleInterface* accessibleRow(int row) const;
    // Runs a row's accessibility action: "Copy" or "Quick Preview" for a clip row.
    void runAccessibleAction(int row, const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class Rows;
    const ClipHeader* clipAt(QPoint point) const;
    bool onRowButton(QPoint point) const;
    void showMenu(const ClipHeader& clip, QPoint globalPos);
    void reload();
    void dropAccessibleRows();

    PanelViewModel& model_;
    PanelActions actions_;
    Rows* rows_ = nullptr;
    ClipRowDelegate* delegate_ = nullptr;
    std::optional<std::int64_t> pressedClip_; // a drag may start from this row
    QPoint pressPoint_;
    mutable std::unordered_map<int, QAccessible::Id> accessibleRows_;
};

} // namespace orvel
