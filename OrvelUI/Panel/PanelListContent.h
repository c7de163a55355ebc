#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelUI/Panel/PanelActions.h"
#include "OrvelUI/Panel/ResultList.h"
#endif

#include <QWidget>

namespace orvel {

class AssetStore;
class PanelViewModel;
class SearchField;

// The panel's plain content until its full view exists: the search field over the result
// list. Keys are the panel controller's. Hands its search field to the controller through
// searchFieldCreated.
class PanelListContent final : public QWidget {
    Q_OBJECT
public:
    static constexpr double searchTextSize = 20;

    // The model must outlive the content; `assets` may be null (no thumbnails).
    PanelListContent(PanelViewModel& model, PanelActions actions, const AssetStore* assets,
                     QWidget* parent = nullptr);
    ~PanelListContent() override;

    SearchField* searchField() const { return searchField_; }
    ResultList* list() const { return list_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelViewModel& model_;
    PanelActions actions_;
    SearchField* searchField_ = nullptr;
    ResultList* list_ = nullptr;
};

} // namespace orvel
