#pragma once

#include <QWidget>

#include <optional>
#include <string_view>

class QVBoxLayout;

namespace orvel {

class ThemedLabel;
struct ThemeColor;

// A card of a settings pane: an optional upper-case heading above it, the rows inside a rounded
// surface card with a hairline ring, an optional footnote below, and room beneath the whole.
class SettingsGroup final : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static constexpr int rowSpacing = 12;
    static constexpr int cardPadding = 16;
    static constexpr double cardRadius = 12;
    static constexpr int textInset = 4;
    static constexpr int spaceBelow = 18;

    SettingsGroup(const std::optional<QString>& title, const std::optional<QString>& footer,
                  QWidget* parent = nullptr);

    // Appends a row (or any view) to the card.
    void add(QWidget* row);
    QVBoxLayout& rows() const { return *rows_; }
    QWidget& card() const { return *card_; }
    // The heading as shown (upper case), empty without one.
    QString shownTitle() const;

private:
    QWidget* card_;
    QVBoxLayout* rows_;
    ThemedLabel* title_ = nullptr;
};

// One setting: its title (and an optional sentence under it) on the left, its control on the right.
class SettingRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 16;
    static constexpr int minimumGap = 12;

    SettingRow(const QString& title, const std::optional<QString>& detail, QWidget* control,
               QWidget* parent = nullptr);

    QString title() const;
    QWidget* control() const { return control_; }

private:
    ThemedLabel* title_;
    QWidget* control_;
};

// A pane: its groups stacked top to bottom, with free room below the last.
class SettingsPaneView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPaneView(QWidget* parent = nullptr);

    SettingsGroup* addGroup(const std::optional<QString>& title, const std::optional<QString>& footer);
    void add(QWidget* view);

private:
    QVBoxLayout* column_;
};

namespace SettingsText {

// UTF-8 text as shown.
QString q(std::string_view text);
// A footnote line under a pane's controls: 11.5 points, tertiary, wrapping.
ThemedLabel* note(const QString& text, QWidget* parent = nullptr);
// A statement that stands for itself in a group: a symbol in that colour at the top left, a
// semibold line and a wrapping sentence under it.
QWidget* statement(std::string_view symbol, const ThemeColor& colour, const QString& title, const QString& detail);

} // namespace SettingsText

} // namespace orvel
