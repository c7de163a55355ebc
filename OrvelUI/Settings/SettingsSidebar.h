#pragma once

#include "OrvelUI/Settings/SettingsSection.h"
#include "OrvelUI/Shared/KeyedListModel.h"

#include <QStyledItemDelegate>

#include <vector>

namespace orvel {

// The sections the sidebar lists (those the search leaves), one row each.
class SettingsSectionModel final : public KeyedListModel {
    Q_OBJECT
public:
    static constexpr int sectionRole = Qt::UserRole + 1;

    explicit SettingsSectionModel(QObject* parent = nullptr);

    const std::vector<SettingsSection>& sections() const { return sections_; }
    // Replaces the rows only when the list differs.
    void setSections(std::vector<SettingsSection> sections);
    // The row of a section, -1 when it is not listed.
    int row(SettingsSection section) const;

    QVariant data(const QModelIndex& index, int role) const override;

private:
    void publishSections();

    std::vector<SettingsSection> sections_;
};

// A sidebar row: the section's symbol in the accent colour and its title; the selected row on a
// rounded accent-tinted fill.
class SettingsSectionDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;
    static constexpr int iconSide = 15;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orvel
