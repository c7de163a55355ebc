#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelServices/PanelModel/PaletteState.h"
#endif

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;

namespace orvel {

class PanelViewModel;
class SearchField;

// The command palette over the panel: a query field, the commands that match it and the
// highlighted one. It shows the model's palette, writes the palette's query and selection back
// through the model, and runs a command when its row is clicked; keys are the controller's.
class PaletteView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 40;
    static constexpr int rowHeight = 34;
    static constexpr int listPadding = 6;
    static constexpr int listMaxHeight = 318;

    // `fieldCreated` receives the query field once, when it exists.
    PaletteView(PanelViewModel& model, std::function<void(QLineEdit*)> fieldCreated, QWidget* parent = nullptr);
    ~PaletteView() override;

    // Takes the model's palette as it is now (nothing shows without one).
    void refresh();

    SearchField* field() const { return field_; }
    QListView* list() const { return list_; }
    // The commands the query leaves, in order.
    const std::vector<PaletteItem>& rows() const { return rows_; }
    bool showsNoMatches() const;
    // Where a row is drawn, in the list's viewport.
    QRect rowRect(int row) const;
    // Clicking a row: it becomes the selection, then its command runs.
    void activate(int row);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Rows;
    class Delegate;
    void applyColours();

    PanelViewModel& model_;
    SearchField* field_ = nullptr;
    QLabel* icon_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    Rows* rowsModel_ = nullptr;
    std::vector<PaletteItem> rows_;
    std::int64_t selection_ = -1;
};

} // namespace orvel
