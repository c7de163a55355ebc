// The History pane: whether the history outlives a restart, the three retention limits, how long
// the trash keeps clips, the trash itself, and clearing the history.
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/TrashList.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>

namespace orvel {
namespace {

using Setting = Preferences::Setting;

constexpr int pickerWidth = 200;
// 1024 × 1024 bytes, so the size choices below count in binary megabytes.
constexpr std::int64_t megabyte = 1'048'576;

// One limit of the retention policy as the picker sees it: 0 is "no limit"; sizes are counted
// in megabytes, truncated. Choosing writes that one limit and leaves the other two alone.
using Limit = std::optional<std::int64_t> RetentionPolicy::*;

// Shared by the three limits: the member pointer says which field of the policy to use, and the
// unit converts between the stored number and the picker's. With a unit of 1 the two are equal.
// The closures take the pointer and the unit by value, because both are parameters that are gone
// once the picker is returned.
PopupPicker* limitPicker(Preferences& prefs, Limit limit, std::int64_t unit, std::vector<Choice<std::int64_t>> choices) {
    return preferencePicker<std::int64_t>(
        prefs, Setting::retention, std::move(choices),
        [&prefs, limit, unit] {
            const std::optional<std::int64_t>& stored = prefs.retention().*limit;
            // Undoes the multiplication done on writing: 2,147,483,648 stored bytes over 1,048,576
            // give 2048, which is the "2 GB" choice. An unset limit reads as 0 and so selects
            // "Never" or "No limit".
            return stored ? *stored / unit : 0;
        },
        [&prefs, limit, unit](std::int64_t value) {
            // The inner closure refers to locals of the outer one, so it is only valid while this
            // call runs and must not be kept.
            prefs.modifyRetention([&](RetentionPolicy& policy) {
                // 0 clears the limit instead of storing a zero. Otherwise the value is scaled up:
                // 500 with the megabyte unit is stored as 524,288,000.
                policy.*limit = value == 0 ? std::nullopt : std::optional(value * unit);
            });
        },
        pickerWidth);
}

// The button sits in a holder with a stretch after it, so it keeps its own width at the leading
// edge when the group gives the holder the full line.
QWidget* clearHistoryButton(SettingsContext& context) {
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* button = new SecondaryButton(ui::Tr::tr("Clear History\u2026"), holder);
    // The hook is copied into the closure, so a click doesn't reach back into the context. With
    // the button as the connection's context object, the connection ends when the button is
    // destroyed.
    QObject::connect(button, &QPushButton::clicked, button, [confirm = context.confirmClearHistory, button] {
        if (confirm) {
            // The window is looked up at the click, not when the pane is built: at that point the
            // holder has no parent yet and would itself be the answer. Nothing is cleared here;
            // that is left to the hook.
            confirm(button->window());
        }
    });
    line->addWidget(button);
    line->addStretch(1);
    return holder;
}

} // namespace

// Like the other panes it is returned without a parent. The picker closures refer to the
// preferences, which therefore must outlive it.
QWidget* makeHistoryPane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    auto* pane = new SettingsPaneView;

    SettingsGroup* keep =
        pane->addGroup(ui::Tr::tr("Keep"), ui::Tr::tr("Pinned and protected items are always kept."));
    keep->add(new SettingRow(ui::Tr::tr("Keep history"), std::nullopt,
                             preferencePicker<HistoryMode>(
                                 prefs, Setting::historyMode,
                                 {{ui::Tr::tr("Across restarts"), HistoryMode::persistent},
                                  {ui::Tr::tr("Until Tavra quits"), HistoryMode::sessionOnly}},
                                 [&prefs] { return prefs.historyMode(); },
                                 [&prefs](HistoryMode mode) { prefs.setHistoryMode(mode); }, pickerWidth)));
    // The numbers are days and are stored as picked, so "1 year" is 365. "Never" is 0 and ends up
    // as an unset limit.
    keep->add(new SettingRow(ui::Tr::tr("Remove items older than"), std::nullopt,
                             limitPicker(prefs, &RetentionPolicy::maxAgeDays, 1,
                                         {{ui::Tr::tr("7 days"), 7},
                                          {ui::Tr::tr("30 days"), 30},
                                          {ui::Tr::tr("90 days"), 90},
                                          {ui::Tr::tr("1 year"), 365},
                                          {ui::Tr::tr("Never"), 0}})));
    keep->add(new SettingRow(ui::Tr::tr("Keep at most"), std::nullopt,
                             limitPicker(prefs, &RetentionPolicy::maxCount, 1,
                                         {{ui::Tr::tr("1,000 items"), 1000},
                                          {ui::Tr::tr("5,000 items"), 5000},
                                          {ui::Tr::tr("10,000 items"), 10000},
                                          {ui::Tr::tr("50,000 items"), 50000},
                                          {ui::Tr::tr("No limit"), 0}})));
    // The choices are in megabytes, with a gigabyte as 1024 of them: "10 GB" is 10240, stored as
    // 10,737,418,240 bytes.
    keep->add(new SettingRow(ui::Tr::tr("Use at most"), std::nullopt,
                             limitPicker(prefs, &RetentionPolicy::maxBytes, megabyte,
                                         {{ui::Tr::tr("500 MB"), 500},
                                          {ui::Tr::tr("2 GB"), 2048},
                                          {ui::Tr::tr("10 GB"), 10240},
                                          {ui::Tr::tr("No limit"), 0}})));

    SettingsGroup* trash = pane->addGroup(
        ui::Tr::tr("Trash"), ui::Tr::tr("Deleted items wait in the Trash so you can restore them."));
    // Not part of the retention policy, so it doesn't go through limitPicker: the days are written
    // as they are, and no choice stands for "no limit".
    trash->add(
        new SettingRow(ui::Tr::tr("Empty Trash after"), std::nullopt,
                       preferencePicker<std::int64_t>(
                           prefs, Setting::trashDays,
                           {{ui::Tr::tr("1 day"), 1}, {ui::Tr::tr("7 days"), 7}, {ui::Tr::tr("30 days"), 30}},
                           [&prefs] { return prefs.trashDays(); },
                           [&prefs](std::int64_t days) { prefs.setTrashDays(days); }, pickerWidth)));
    // Without a library the group still offers the delay above, only the list of deleted items is
    // left out.
    if (context.library != nullptr) {
        trash->add(new TrashList(*context.library));
    }

    SettingsGroup* clear = pane->addGroup(std::nullopt, std::nullopt);
    clear->add(clearHistoryButton(context));
    return pane;
}

} // namespace orvel
