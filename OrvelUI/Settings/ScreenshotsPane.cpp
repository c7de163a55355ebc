// The Screenshots pane: whether screenshots saved as files join the history, whether they move
// into Tavra's library, text recognition, and further folders to watch.
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/ScreenshotFolders.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {
namespace {

using Setting = Preferences::Setting;
using SettingsText::q;

// Makes one row for a stored folder. The path is captured by value because the click edits the
// very list it came from. That edit can rebuild the column holding this row, which is why the
// column puts off deleting its old content.
QWidget* folderLine(Preferences& prefs, const std::string& path, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView("folder", 14, Theme::textSecondary));
    // Only the label is shortened, as in "~/Shots". The button's text and the removal use the full
    // stored path. The stretch of 1 lets the label take the free width and keeps the button at the
    // right.
    row->addWidget(new ThemedLabel(q(ScreenshotFolders::abbreviated(path, QDir::homePath().toStdString())), 12.5,
                                   Theme::textPrimary),
                   1);
    // Removes every entry of that path, keeping the order of the rest.
    row->addWidget(
        new RowIconButton("minus.circle", ui::Tr::tr("Remove %1").arg(q(path)), false, [&prefs, path] {
            // Entries are compared as exact text, so "/data/Shots" and "/data/Shots/" are two
            // different folders here.
            prefs.modifyExtraScreenshotFolders(
                [&](std::vector<std::string>& folders) { std::erase(folders, path); });
        }));
    return line;
}

} // namespace

QWidget* makeScreenshotsPane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    auto* pane = new SettingsPaneView;

    SettingsGroup* saved = pane->addGroup(
        ui::Tr::tr("Screenshots and recordings"),
        ui::Tr::tr(
            "Screenshots copied to the clipboard are always added. These settings cover the ones the system "
            "saves as files."));
    // Either function may be empty. With no locations the sentence below names "your screenshot
    // folder", and with an empty desktop path no folder is called the Desktop.
    const std::vector<std::filesystem::path> locations =
        context.screenshotLocations ? context.screenshotLocations() : std::vector<std::filesystem::path>{};
    const std::filesystem::path desktop = context.desktopFolder ? context.desktopFolder() : std::filesystem::path();
    // The sentence is filled in when the pane is made. Locations "/home/ann/Desktop" and
    // "/data/Shots", with the first as the Desktop, give "Watches your Desktop and Shots."
    saved->add(new SettingRow(
        ui::Tr::tr("Add saved screenshots"),
        ui::Tr::tr("Watches %1.")
            .arg(q(ScreenshotFolders::displayName(locations, desktop, QDir::homePath().toStdString()))),
        preferenceSwitch(prefs, Setting::watchScreenshots, &Preferences::watchScreenshots,
                         &Preferences::setWatchScreenshots)));
    saved->add(new SettingRow(ui::Tr::tr("Move them into Tavra"),
                              ui::Tr::tr("Keeps your Desktop tidy. Files move to Tavra\u2019s library."),
                              preferenceSwitch(prefs, Setting::desktopCleanup, &Preferences::desktopCleanup,
                                               &Preferences::setDesktopCleanup)));
    saved->add(new SettingRow(
        ui::Tr::tr("Search text in images"), ui::Tr::tr("Text recognition runs on this computer."),
        preferenceSwitch(prefs, Setting::ocr, &Preferences::ocr, &Preferences::setOcr)));

    SettingsGroup* also = pane->addGroup(ui::Tr::tr("Also watch"), std::nullopt);
    // Builds one row per extra folder, in stored order. With no folders the column hides itself,
    // and only the button below is left in the card.
    also->add(new RebuildingColumn(
        prefs, {Setting::extraScreenshotFolders},
        [&prefs](QVBoxLayout& column, QWidget& parent) {
            for (const std::string& path : prefs.extraScreenshotFolders()) {
                column.addWidget(folderLine(prefs, path, &parent));
            }
        },
        6));
    // The button stands outside the rebuilding column, so it is not replaced each time a folder is
    // added or removed.
    auto* add = new QWidget;
    auto* addLine = new QHBoxLayout(add);
    addLine->setContentsMargins(0, 0, 0, 0);
    auto* button = new SecondaryButton(ui::Tr::tr("Add Folder\u2026"), add);
    // The same folder may be added twice; removing it removes both.
    QObject::connect(button, &QPushButton::clicked, button, [&prefs, choose = context.chooseFolder, button] {
        if (!choose) {
            return;
        }
        // The window is passed so the chooser can belong to it. An empty result means no folder
        // was chosen and leaves the list untouched.
        if (const auto folder = choose(button->window())) {
            prefs.modifyExtraScreenshotFolders([&](std::vector<std::string>& folders) {
                folders.push_back(folder->string());
            });
        }
    });
    addLine->addWidget(button);
    addLine->addStretch(1);
    also->add(add);
    return pane;
}

} // namespace orvel
