/*
 * Lays out a fixed list of applications, one line per identifier, when the widget is constructed.
 * No signal is connected, so a changed set needs a new AppListView. The DisplayName function
 * supplies the names, and installedAppName has the matching signature.
 */
#include "OrvelUI/Settings/AppListView.h"

#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel {

AppListView::AppListView(const std::set<std::string>& identifiers, const DisplayName& displayName, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (identifiers.empty()) {
        column->addWidget(new ThemedLabel(QString::fromUtf8(emptyText), 12.5, Theme::textTertiary));
    }
    // A set iterates in ascending order.
    for (const std::string& identifier : identifiers) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* icon = new QLabel;
        icon->setFixedSize(iconSide, iconSide);
        if (const auto image = ThumbnailCache::shared().appIcon(identifier)) {
            // The image is scaled to device pixels and then fitted back by the label: at a ratio
            // of 2 it becomes at most 36 pixels, shown sharp in the 18-wide label.
            icon->setPixmap(image->scaled(QSize(iconSide, iconSide) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation));
            icon->setScaledContents(true);
        }
        line->addWidget(icon);
        // An empty DisplayName must not be called, so the identifier stands in.
        const std::string name = displayName ? displayName(identifier) : identifier;
        line->addWidget(new ThemedLabel(SettingsText::q(name), 12.5, Theme::textPrimary));
        line->addWidget(new ThemedLabel(SettingsText::q(identifier), 11, Theme::textTertiary));
        line->addStretch(1);
        column->addLayout(line);
    }
}

std::string installedAppName(const std::string& identifier) {
    // Read once; the index itself notices new and removed applications.
    static DesktopEntryIndex applications;
    // An entry whose name is empty counts as not found, so the caller gets no blank text unless
    // the identifier is blank.
    if (const auto entry = applications.find(identifier); entry && !entry->name.empty()) {
        return entry->name;
    }
    return identifier;
}

} // namespace orvel
