#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelServices/PanelModel/SnippetRow.h"
#endif
#include "OrvelPlatform/Appearance/Appearance.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QListView;

namespace orvel {

class EmptyStateView;
class PanelViewModel;

// The panel's list while the scope is Snippets: the model's visible snippets, one painted row
// each (tile, name, body on one line, abbreviation), the model's snippet selection highlighted.
// A click selects a row, a double click pastes it; with no rows it shows the empty state. Keys
// are the panel controller's, and the list does not scroll by itself.
class SnippetList final : public QWidget {
    Q_OBJECT
public:
    using Paste = std::function<void(const SnippetRow&)>;

    // The model must outlive the list.
    SnippetList(PanelViewModel& model, Paste paste, QWidget* parent = nullptr);
    ~SnippetList() override;

    const std::vector<SnippetRow>& rows() const { return rows_; }
    QListView* list() const { return list_; }
    EmptyStateView* emptyState() const { return empty_; }
    // Fixes the appearance it is drawn in (snapshots); none: Appearance::current().
    void setColorScheme(std::optional<ColorScheme> scheme);

    static constexpr int rowHeight = 44;
    // The body as its row shows it: on one line, every line feed a blank.
    static QString bodyLine(const SnippetRow& row);

private:
    class Rows;
    class Delegate;
    void reload();
    bool eventFilter(QObject* watched, QEvent* event) override;

    PanelViewModel& model_;
    Paste paste_;
    std::vector<SnippetRow> rows_;
    Rows* rowModel_ = nullptr;
    Delegate* delegate_ = nullptr;
    QListView* list_ = nullptr;
    EmptyStateView* empty_ = nullptr;
};

} // namespace orvel
