/*
 * Builds the privacy group from three blocks: a fixed statement, a bullet list of online occasions
 * and a button for the data folder. make assembles the widgets and takes the bullets from
 * onlineOccasions, which works on plain strings and needs no widget. What the list says depends
 * only on the two flags passed in, so the caller has to set them to match what the program really
 * does.
 */
#include "OrvelUI/Settings/LocalOnlyGroup.h"

#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel::LocalOnlyGroup {
namespace {

// The label has no parent at first; it gets one when the layout it is added to belongs to a
// widget.
ThemedLabel* wrapped(const QString& text, double points, const ThemeColor& colour, QFont::Weight weight = QFont::Normal) {
    auto* label = new ThemedLabel(text, points, colour, weight);
    label->setWordWrap(true);
    return label;
}

} // namespace

std::vector<std::string> onlineOccasions(OwnConnections connections) {
    std::vector<std::string> occasions;
    // The combined case has to come first, or the next branch would take it and the rules file
    // would go unmentioned. Both flags give one merged bullet and three in all; neither flag gives
    // just the two below.
    if (connections.checksForUpdates && connections.fetchesRules) {
        occasions.push_back(
            ui::Tr::tr("Check for updates, including a small signed file of rules for spotting secrets.")
                .toStdString());
    } else if (connections.checksForUpdates) {
        occasions.push_back(ui::Tr::tr("Check for updates.").toStdString());
    } else if (connections.fetchesRules) {
        occasions.push_back(
            ui::Tr::tr("Fetch a small signed file of rules for spotting secrets, once each time it starts.")
                .toStdString());
    }
    // These two are listed whatever the flags say, as they depend on what the user chooses.
    occasions.push_back(ui::Tr::tr("Fetch link previews, if you turn them on below.").toStdString());
    occasions.push_back(
        ui::Tr::tr("Run an AI action, if you pick a provider that isn\u2019t on this computer.")
            .toStdString());
    return occasions;
}

SettingsGroup* make(const std::filesystem::path& dataDirectory, OwnConnections connections,
                    const std::function<void(const std::filesystem::path&)>& reveal) {
    auto* group = new SettingsGroup(ui::Tr::tr("Your data"), std::nullopt);

    group->add(SettingsText::statement(
        "lock.shield.fill", Theme::success, ui::Tr::tr("No tracking. No analytics. No account."),
        ui::Tr::tr("Everything you copy is stored only on this computer. Tavra never uploads your history, "
                   "and nobody, including its maker, can see what you copy.")));

    auto* online = new QWidget;
    auto* list = new QVBoxLayout(online);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(5);
    list->addWidget(
        wrapped(ui::Tr::tr("Tavra only goes online to:"), 12, Theme::textSecondary, QFont::Medium));
    for (const std::string& bullet : onlineOccasions(connections)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new ThemedLabel(QStringLiteral("\u2022"), 12, Theme::textTertiary), 0, Qt::AlignTop);
        // The stretch gives the text the rest of the width to wrap in, while the bullet stays
        // level with its first line.
        line->addWidget(wrapped(QString::fromStdString(bullet), 12, Theme::textSecondary), 1);
        list->addLayout(line);
    }
    list->addSpacing(2);
    list->addWidget(
        wrapped(ui::Tr::tr("None of these include anything you copied, apart from the item you send to "
                           "an AI provider yourself."),
                11.5, Theme::textTertiary));
    group->add(online);

    auto* actions = new QWidget;
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    auto* button = new SecondaryButton(ui::Tr::tr("Show in Folder"), actions);
    // Path and hook are copied, because both parameters are references that may be gone by the
    // time of a click. With an empty hook the click does nothing.
    QObject::connect(button, &QPushButton::clicked, button, [dataDirectory, reveal] {
        if (reveal) {
            reveal(dataDirectory);
        }
    });
    line->addWidget(button);
    line->addStretch(1);
    group->add(actions);
    return group;
}

} // namespace orvel::LocalOnlyGroup
