#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace orvel {

class CardIconButton;

// The panel's keyboard cheat sheet: its commands and search tokens in four titled sections, two
// to a line, in a scroll area. Key texts are in the desktop's words; the first line names the
// shortcut the user chose for opening the panel. Keys are the panel controller's.
class CheatSheetView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 572;
    static constexpr int height = 420;
    // The key column is at least this wide, and as wide as its longest key text.
    static constexpr int minimumKeyColumn = 108;

    struct Row {
        QString keys;
        QString label;
    };
    struct Section {
        QString title;
        std::vector<Row> rows;
    };

    // The table, with `panelShortcut` (in key words) as the first row's keys.
    static std::vector<Section> sections(const QString& panelShortcut);
    // The key column of one side of the grid: wide enough for every key text of its sections.
    static int keyColumnWidth(const std::vector<Section>& sections, int column);
    // The width one side of the grid needs for its keys and labels on one line each.
    static int columnWidth(const std::vector<Section>& sections, int column);
    // Two sides when both fit the sheet's width with every label on one line, else one.
    static int columnCount(const std::vector<Section>& sections);

    CheatSheetView(QString panelShortcut, std::function<void()> close, QWidget* parent = nullptr);

    // For tests and the snapshot mode.
    CardIconButton* closeButton() const { return close_; }
    const std::vector<QLabel*>& keyLabels() const { return keyLabels_; }
    const std::vector<QLabel*>& sectionTitles() const { return titles_; }
    const std::vector<QLabel*>& rowLabels() const { return labels_; }

    QSize sizeHint() const override { return {width, height}; }

private:
    void applyColours();

    CardIconButton* close_ = nullptr;
    QLabel* heading_ = nullptr;
    QWidget* rule_ = nullptr;
    std::vector<QLabel*> titles_;
    std::vector<QLabel*> keyLabels_;
    std::vector<QLabel*> labels_;
};

} // namespace orvel
