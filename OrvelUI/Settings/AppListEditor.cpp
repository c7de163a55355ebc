/*
 * Turns a set of application identifiers into an editable list and hands each change back as a
 * complete new set. The editor works on the set it was built with and does not update its own
 * lines, so its owner has to build a new one after each write. appListSetting() does this by tying
 * the editor to one preference: a write changes the preference, and that change rebuilds the
 * column. Names come from a callback, and identifiers with the same name are merged into one line.
 */
#include "OrvelUI/Settings/AppListEditor.h"

#include "OrvelCapture/DefaultExcludedApps.h"
#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ThumbnailCache.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace orvel {

AppListEditor::AppListEditor(const QString& title, const Identifiers& identifiers,
                             std::function<void(Identifiers)> write, const DisplayName& displayName, Choose choose,
                             QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // One line per application: the identifiers that name the same one (its desktop id and its
    // window class) share it, and its remove button takes them all.
    struct Line {
        std::string name;
        Identifiers members;
    };
    std::vector<Line> lines;
    for (const std::string& identifier : identifiers) {
        const std::string name = displayName ? displayName(identifier) : identifier;
        // An identifier without a known name comes back as itself and is never merged into another
        // line. If "org.example.Foo" and "foo-bin" are both named "Foo", they share one line with
        // two members, while an unknown "foo" gets a line of its own.
        const auto same = std::ranges::find_if(
            lines, [&](const Line& line) { return name != identifier && line.name == name; });
        if (same != lines.end()) {
            same->members.insert(identifier);
        } else {
            lines.push_back({name, {identifier}});
        }
    }
    // Case folding puts "apple" before "Zed", where a plain comparison would put capitals first.
    // The sort is stable, so lines with equal names keep the order of the set.
    std::ranges::stable_sort(lines, {}, [](const Line& line) { return QString::fromStdString(line.name).toCaseFolded(); });
    for (const Line& entry : lines) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* icon = new QLabel;
        icon->setFixedSize(iconSide, iconSide);
        icon->setScaledContents(true);
        const auto show = [](QLabel& label, const QPixmap& image) {
            // Scales to device pixels: 18 at a ratio of 2 gives an image of up to 36 pixels, which
            // the label then fits into its 18 logical ones.
            label.setPixmap(image.scaled(QSize(iconSide, iconSide) * label.devicePixelRatioF(), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation));
        };
        // Icon files are read in the background: the placeholder now, the icon when it is in.
        for (const std::string& identifier : entry.members) {
            // The editor may be replaced before the icon has been read, so the callback holds a
            // QPointer, which turns null when the label is destroyed, and reads the cache again by
            // key. Members are tried in order until one has its icon ready. If none has, each was
            // asked for, and an icon that arrives later replaces the one before it.
            const auto image = ThumbnailCache::shared().appIcon(identifier, [show, label = QPointer<QLabel>(icon), identifier] {
                if (const auto loaded = ThumbnailCache::shared().cached(ThumbnailCache::appIconKey(identifier)); label && loaded) {
                    show(*label, *loaded);
                }
            });
            if (image) {
                show(*icon, *image);
                break;
            }
        }
        line->addWidget(icon);
        line->addWidget(new ThemedLabel(SettingsText::q(entry.name), 12.5, Theme::textPrimary));
        // The first identifier, and how many more name the same application (all in the tooltip).
        QStringList all;
        for (const std::string& identifier : entry.members) {
            all << SettingsText::q(identifier);
        }
        // A line is created with one identifier and only gains more, so the list is never empty
        // here. Three members show as the first one followed by " +2".
        QString shown = all.constFirst();
        if (all.size() > 1) {
            shown += QStringLiteral(" +%1").arg(all.size() - 1);
        }
        auto* detail = new ThemedLabel(shown, 11, Theme::textTertiary);
        detail->setToolTip(all.join(QStringLiteral("\n")));
        // With a single identifier that is also the name, the detail would only repeat the label
        // beside it.
        detail->setVisible(entry.members.size() > 1 || *entry.members.begin() != entry.name);
        line->addWidget(detail);
        line->addStretch(1);
        line->addWidget(new RowIconButton("minus.circle",
                                          ui::Tr::tr("Remove %1").arg(SettingsText::q(entry.name)), false,
                                          [identifiers, members = entry.members, write] {
                                              // The callback holds its own copy of the whole set,
                                              // because write expects everything that remains and
                                              // not just the difference. That copy dates from when
                                              // the editor was built.
                                              Identifiers rest = identifiers;
                                              for (const std::string& identifier : members) {
                                                  rest.erase(identifier);
                                              }
                                              write(std::move(rest));
                                          }));
        column->addLayout(line);
    }
    auto* buttonLine = new QHBoxLayout;
    add_ = new SecondaryButton(ui::Tr::tr(addTitle), this);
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
        // A cancelled picker, or one that returns only applications already in the set, leaves the
        // set equal, and nothing is written.
        if (more != identifiers) {
            write(std::move(more));
        }
    });
}

QWidget* appListSetting(SettingsContext& context, Preferences::Setting setting, const QString& title,
                        const Preferences::IdentifierSet& (Preferences::*get)() const,
                        void (Preferences::*set)(Preferences::IdentifierSet)) {
    Preferences& prefs = context.preferences;
    // The getter runs inside the builder, so each rebuild reads the current set. The callbacks are
    // copied from the context, but the preferences are held by reference and must outlive the
    // widget.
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

// Tries the desktop entries first, so an installed application goes by its own name, and passes
// over an entry whose name is empty. Returning the identifier unchanged is what AppListEditor
// understands as having no name.
std::string installedAppName(const std::string& identifier) {
    // Read once; the index itself notices new and removed applications.
    static DesktopEntryIndex applications;
    if (const auto entry = applications.find(identifier); entry && !entry->name.empty()) {
        return entry->name;
    }
    // The password managers listed by default have names even where they are not installed.
    if (const auto known = defaultExcludedAppName(identifier)) {
        return std::string(*known);
    }
    return identifier;
}

} // namespace orvel
