#include "OrvelUI/Settings/LocalOnlyGroup.h"

#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Shared/PlatformWords.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel::LocalOnlyGroup {
namespace {

using SettingsText::words;

ThemedLabel* wrapped(const QString& text, double points, const ThemeColor& colour, QFont::Weight weight = QFont::Normal) {
    auto* label = new ThemedLabel(text, points, colour, weight);
    label->setWordWrap(true);
    return label;
}

} // namespace

std::vector<std::string> onlineOccasions(OwnConnections connections) {
    std::vector<std::string> occasions;
    if (connections.checksForUpdates && connections.fetchesRules) {
        occasions.emplace_back("Check for updates, including a small signed file of rules for spotting secrets.");
    } else if (connections.checksForUpdates) {
        occasions.emplace_back("Check for updates.");
    } else if (connections.fetchesRules) {
        occasions.emplace_back("Fetch a small signed file of rules for spotting secrets, once each time it starts.");
    }
    for (const char* occasion : {"Fetch link previews, if you turn them on below.",
                                 "Run an AI action, if you pick a provider that isn\u2019t on this Mac."}) {
        occasions.push_back(PlatformWords::apply(occasion));
    }
    return occasions;
}

SettingsGroup* make(const std::filesystem::path& dataDirectory, OwnConnections connections,
                    const std::function<void(const std::filesystem::path&)>& reveal) {
    auto* group = new SettingsGroup(QString::fromUtf8(title), std::nullopt);

    group->add(SettingsText::statement(
        "lock.shield.fill", Theme::success, QStringLiteral("No tracking. No analytics. No account."),
        words("Everything you copy is stored only on this Mac. Tavra never uploads your history, and nobody, "
              "including its maker, can see what you copy.")));

    auto* online = new QWidget;
    auto* list = new QVBoxLayout(online);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(5);
    list->addWidget(wrapped(QStringLiteral("Tavra only goes online to:"), 12, Theme::textSecondary, QFont::Medium));
    for (const std::string& bullet : onlineOccasions(connections)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new ThemedLabel(QStringLiteral("\u2022"), 12, Theme::textTertiary), 0, Qt::AlignTop);
        line->addWidget(wrapped(QString::fromStdString(bullet), 12, Theme::textSecondary), 1);
        list->addLayout(line);
    }
    list->addSpacing(2);
    list->addWidget(wrapped(QStringLiteral("None of these include anything you copied, apart from the item you send to "
                                           "an AI provider yourself."),
                            11.5, Theme::textTertiary));
    group->add(online);

    auto* actions = new QWidget;
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    auto* button = new SecondaryButton(QString::fromUtf8(revealButton), actions);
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
