/*
 * Turns a settings section into the widget that shows it. A fixed table pairs sections with
 * builder functions; factory() scans it, and make() calls the builder it finds with the shared
 * context. Both a section without an entry and a builder that returns null end in the placeholder,
 * so callers of make() get a widget either way.
 */
#include "OrvelUI/Settings/SettingsPanes.h"

#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QVBoxLayout>

#include <array>
#include <utility>

namespace orvel::SettingsPanes {
namespace {

using Factory = QWidget* (*)(SettingsContext&);

// A section missing here shows the placeholder.
constexpr std::array<std::pair<SettingsSection, Factory>, 13> table = {{
    {SettingsSection::general, &makeGeneralPane},
    {SettingsSection::history, &makeHistoryPane},
    {SettingsSection::privacy, &makePrivacyPane},
    {SettingsSection::paste, &makePastePane},
    {SettingsSection::screenshots, &makeScreenshotsPane},
    {SettingsSection::locked, &makeLockedPane},
    {SettingsSection::collections, &makeCollectionsPane},
    {SettingsSection::snippets, &makeSnippetsPane},
    {SettingsSection::ai, &makeAIPane},
    {SettingsSection::storage, &makeStoragePane},
    {SettingsSection::transfer, &makeTransferPane},
    {SettingsSection::updates, &makeUpdatesPane},
    {SettingsSection::about, &makeAboutPane},
}};

} // namespace

QWidget* placeholderPane() {
    // Made without a parent: whoever asked for the pane takes ownership, as the settings window
    // does by parenting it to its content.
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(std::nullopt, std::nullopt, pane);
    group->add(new ThemedLabel(ui::Tr::tr(placeholderText), 12.5, Theme::textSecondary));
    column->addWidget(group);
    // The stretch takes the spare height, which keeps the card at the top of the pane.
    column->addStretch(1);
    return pane;
}

std::optional<SettingsPaneFactory> factory(SettingsSection section) {
    for (const auto& [listed, make] : table) {
        if (listed == section) {
            // Wraps the plain function pointer; no pane is built until the result is called.
            return SettingsPaneFactory(make);
        }
    }
    return std::nullopt;
}

QWidget* make(SettingsSection section, SettingsContext& context) {
    // A pane that cannot be made without a service it needs (the library) gives none.
    if (const auto found = factory(section)) {
        if (QWidget* pane = (*found)(context)) {
            return pane;
        }
    }
    return placeholderPane();
}

} // namespace orvel::SettingsPanes
