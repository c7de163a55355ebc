#include "OrvelUI/Settings/LocalOnlyGroup.h"

#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/SymbolView.h"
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

SettingsGroup* make(const std::filesystem::path& dataDirectory,
                    const std::function<void(const std::filesystem::path&)>& reveal) {
    auto* group = new SettingsGroup(QString::fromUtf8(title), std::nullopt);

    auto* promise = new QWidget;
    auto* top = new QHBoxLayout(promise);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    top->addWidget(new SymbolView("lock.shield.fill", 20, Theme::success, QSize(28, 24)), 0, Qt::AlignTop);
    auto* words1 = new QVBoxLayout;
    words1->setSpacing(4);
    words1->addWidget(wrapped(QStringLiteral("No tracking. No analytics. No account."), 13.5, Theme::textPrimary,
                              QFont::DemiBold));
    words1->addWidget(wrapped(words("Everything you copy is stored only on this Mac. Tavra never uploads your history, "
                                    "and nobody, including its maker, can see what you copy."),
                              12.5, Theme::textSecondary));
    top->addLayout(words1, 1);
    group->add(promise);

    auto* online = new QWidget;
    auto* list = new QVBoxLayout(online);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(5);
    list->addWidget(wrapped(QStringLiteral("Tavra only goes online to:"), 12, Theme::textSecondary, QFont::Medium));
    for (const char* bullet : {"Check for updates, including a small signed file of rules for spotting secrets.",
                               "Fetch link previews, if you turn them on below.",
                               "Run an AI action, if you pick a provider that isn\u2019t on this Mac."}) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new ThemedLabel(QStringLiteral("\u2022"), 12, Theme::textTertiary), 0, Qt::AlignTop);
        line->addWidget(wrapped(words(bullet), 12, Theme::textSecondary), 1);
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
