/*
 * Supplies the rows of the settings sidebar and paints them. The model holds the listed sections
 * and publishes one key per section to its keyed base class; data() then translates a row back
 * into a section. The delegate works only from the index: it reads the section from sectionRole to
 * pick the symbol and takes the translated title from the display role.
 */
#include "OrvelUI/Settings/SettingsSidebar.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QPainter>

namespace orvel {

SettingsSectionModel::SettingsSectionModel(QObject* parent)
    : KeyedListModel(parent), sections_(allSettingsSections.begin(), allSettingsSections.end()) {
    publishSections();
}

void SettingsSectionModel::setSections(std::vector<SettingsSection> sections) {
    if (sections == sections_) {
        return;
    }
    // The new list must be stored before publishing, because the keys are built from it and data()
    // looks rows up in it.
    sections_ = std::move(sections);
    publishSections();
}

// The key is the enum's value, so a section keeps its key wherever a search moves its row. This
// relies on a section being listed at most once.
void SettingsSectionModel::publishSections() {
    std::vector<std::int64_t> keys;
    keys.reserve(sections_.size());
    for (const SettingsSection section : sections_) {
        keys.push_back(static_cast<std::int64_t>(section));
    }
    publish(std::move(keys));
}

int SettingsSectionModel::row(SettingsSection section) const {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i] == section) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QVariant SettingsSectionModel::data(const QModelIndex& index, int role) const {
    const auto row = index.isValid() ? dataRow(index.row()) : std::nullopt;
    if (!row) {
        return {};
    }
    const SettingsSection section = sections_[*row];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // The title is a string_view, so it is copied into a std::string to get the terminated
        // text that tr() takes.
        return ui::Tr::tr(std::string(title(section)).c_str());
    }
    case sectionRole: return static_cast<int>(section);
    default: return {};
    }
}

void SettingsSectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // One pixel off the top and bottom leaves a gap of two between the fills of neighbouring rows.
    const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
    if (option.state.testFlag(QStyle::State_Selected)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::accentSoft.current());
        painter->drawRoundedRect(row, 6, 6);
    }
    const auto section = static_cast<SettingsSection>(index.data(SettingsSectionModel::sectionRole).toInt());
    // Centres the icon vertically: in a row 30 high starting at 0 the centre is 14, so the icon
    // starts at 14 - 7 = 7.
    const QRect icon(static_cast<int>(row.left()) + 8, option.rect.center().y() - iconSide / 2, iconSide, iconSide);
    // The pixmap is requested at the screen's pixel ratio so that it stays sharp on dense
    // displays.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
    painter->drawPixmap(icon, Symbols::pixmap(symbol(section), icon.size(), Theme::accent.current(), ratio));
    QFont font = Fonts::system(13, option.state.testFlag(QStyle::State_Selected) ? QFont::Medium : QFont::Normal);
    painter->setFont(font);
    painter->setPen(Theme::textPrimary.current());
    // The text starts 8 + 15 + 9 = 32 pixels in and stops 6 short of the right edge; a 200-pixel
    // row leaves 162, and longer titles are elided.
    const QRectF text = row.adjusted(8 + iconSide + 9, 0, -6, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, static_cast<int>(text.width())));
    painter->restore();
}

QSize SettingsSectionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight};
}

} // namespace orvel
