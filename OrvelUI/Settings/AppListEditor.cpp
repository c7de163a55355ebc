#include "OrvelUI/Settings/AppListEditor.h"

#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ThumbnailCache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orvel {

AppListEditor::AppListEditor(const QString& title, const Identifiers& identifiers,
                             std::function<void(Identifiers)> write, const DisplayName& displayName, Choose choose,
                             QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // A set iterates in ascending order.
    for (const std::string& identifier : identifiers) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* icon = new QLabel;
        const auto show = [](QLabel& label, const QPixmap& image) {
            label.setPixmap(image.scaled(QSize(iconSide, iconSide) * label.devicePixelRatioF(), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation));
        };
        // The icon file is read in the background: the placeholder now, the icon when it is in.
        const auto image = ThumbnailCache::shared().appIcon(identifier, [show, label = QPointer<QLabel>(icon), identifier] {
            if (const auto loaded = ThumbnailCache::shared().cached(ThumbnailCache::appIconKey(identifier)); label && loaded) {
                show(*label, *loaded);
            }
        });
        if (image) {
            icon->setFixedSize(iconSide, iconSide);
            show(*icon, *image);
            icon->setScaledContents(true);
            line->addWidget(icon);
        } else {
            delete icon;
        }
        const std::string name = displayName ? displayName(identifier) : identifier;
        line->addWidget(new ThemedLabel(SettingsText::q(name), 12.5, Theme::textPrimary));
        line->addWidget(new ThemedLabel(SettingsText::q(identifier), 11, Theme::textTertiary));
        line->addStretch(1);
        line->addWidget(new RowIconButton("minus.circle", QStringLiteral("Remove ") + SettingsText::q(name), false,
                                          [identifiers, identifier, write] {
                                              Identifiers rest = identifiers;
                                              rest.erase(identifier);
                                              write(std::move(rest));
                                          }));
        column->addLayout(line);
    }
    auto* buttonLine = new QHBoxLayout;
    add_ = new SecondaryButton(QString::fromUtf8(addTitle), this);
    buttonLine->addWidget(add_);
    buttonLine->addStretch(1);
    column->addLayout(buttonLine);
    connect(add_, &QPushButton::clicked, this, [this, identifiers, write, choose = std::move(choose)] {
        if (!choose) {
            return;
        }
        Identifiers more = identifiers;
        for (std::string& identifier : choose(window())) {
            more.insert(std::move(identifier));
        }
        if (more != identifiers) {
            write(std::move(more));
        }
    });
}

QWidget* appListSetting(SettingsContext& context, Preferences::Setting setting, const QString& title,
                        const Preferences::IdentifierSet& (Preferences::*get)() const,
                        void (Preferences::*set)(Preferences::IdentifierSet)) {
    Preferences& prefs = context.preferences;
    return new RebuildingColumn(
        prefs, {setting},
        [&prefs, title, get, set, names = context.appDisplayName,
         choose = context.chooseApplications](QVBoxLayout& column, QWidget&) {
            column.addWidget(new AppListEditor(
                title, (prefs.*get)(),
                [&prefs, set](Preferences::IdentifierSet identifiers) { (prefs.*set)(std::move(identifiers)); }, names,
                [choose](QWidget* parent) { return choose ? choose(parent, true) : std::vector<std::string>(); }));
        },
        0);
}

std::string installedAppName(const std::string& identifier) {
    // Read once; the index itself notices new and removed applications.
    static DesktopEntryIndex applications;
    if (const auto entry = applications.find(identifier); entry && !entry->name.empty()) {
        return entry->name;
    }
    return identifier;
}

} // namespace orvel
