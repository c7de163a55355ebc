#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelUI/Panel/PanelActions.h"
#endif

#include <QWidget>

class QListView;

namespace orvel {

class AssetStore;
class PanelViewModel;
class SearchField;

// The panel's plain content until its full view exists: the search field over the model's
// rows (section headings and clips) in one list drawn by the result-row delegate. A click
// focuses a clip, a double click pastes it; keys are the panel controller's. Hands its search
// field to the controller through searchFieldCreated.
class PanelListContent final : public QWidget {
    Q_OBJECT
public:
    static constexpr double searchTextSize = 20;

    // The model must outlive the content; `assets` may be null (no thumbnails).
    PanelListContent(PanelViewModel& model, PanelActions actions, const AssetStore* assets,
                     QWidget* parent = nullptr);
    ~PanelListContent() override;

    SearchField* searchField() const { return searchField_; }
    QListView* list() const { return list_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Rows;
    void scrollToSelection();

    PanelViewModel& model_;
    PanelActions actions_;
    SearchField* searchField_ = nullptr;
    QListView* list_ = nullptr;
    Rows* rows_ = nullptr;
};

} // namespace orvel
