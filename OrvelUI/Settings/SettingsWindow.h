#pragma once

#include <QWidget>

#ifndef Q_MOC_RUN
#include "OrvelUI/Settings/SettingsSection.h"
#endif

#include <vector>

class QListView;
class QScrollArea;

namespace orvel {

class SearchField;
class SettingsSectionModel;
class SettingsState;
class ThemedLabel;
struct SettingsContext;

// The settings window's content: a sidebar with the search field above the list of sections, and
// the selected section's pane in a scrolling detail column beside it. It follows the state both
// ways: the list and the field write into it, and a section selected from outside (a menu, the
// panel) shows at once. The pane is made anew each time its section is selected.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize defaultWindowSize{780, 560};
    static constexpr QSize minimumWindowSize{700, 480};
    static constexpr int sidebarMinimum = 190;
    static constexpr int sidebarIdeal = 200;
    static constexpr int sidebarMaximum = 240;
    static constexpr int paneMaximumWidth = 560;
    static constexpr int detailPadding = 24;
    static constexpr const char* titleText = QT_TRANSLATE_NOOP("OrvelUI", "Tavra Settings");
    static constexpr const char* searchPrompt = QT_TRANSLATE_NOOP("OrvelUI", "Search settings");

    SettingsWindow(SettingsState& state, SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The sections the sidebar lists now.
    const std::vector<SettingsSection>& listedSections() const;
    // The section whose pane the detail shows. A section the search selected shows on the next
    // turn of the event loop.
    SettingsSection shownSection() const { return shown_; }
    QWidget* pane() const { return pane_; }
    QListView& sidebar() const { return *list_; }
    SearchField& searchField() const { return *search_; }
    QScrollArea& detail() const { return *detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void searchDidChange();
    void selectInList();
    void showPane();

    SettingsState& state_;
    SettingsContext& context_;
    SettingsSectionModel* model_;
    QWidget* sidebarColumn_;
    QListView* list_;
    SearchField* search_;
    QScrollArea* detail_;
    QWidget* detailContent_ = nullptr;
    ThemedLabel* heading_ = nullptr;
    QWidget* pane_ = nullptr;
    SettingsSection shown_ = SettingsSection::general;
    bool searching_ = false;
    bool paneQueued_ = false;
};

} // namespace orvel
