// The Locked Items pane: how long an unlock lasts, whether sleep or a screen lock ends it, and
// the rules that lock new clips as they are copied.
#include "OrvelUI/Settings/LockedPane.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Settings/LockRuleAdder.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvel {
namespace {

using Setting = Preferences::Setting;
using SettingsText::q;

constexpr int pickerWidth = 200;

// One readable rule as a line: lock symbol, sentence and remove button. The sentence is made once
// and also names the rule in the button's text, so each button can be told from the others.
QWidget* ruleLine(Preferences& prefs, const LockRule& rule, const SettingsContext& context, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView("lock", 14, Theme::accent));
    const QString sentence = q(lockRuleSentence(rule, context.appDisplayName));
    row->addWidget(new ThemedLabel(sentence, 12.5, Theme::textPrimary), 1);
    // The closure copies the id and not the rule, which is a reference into the stored list and
    // may no longer be valid by the time of a click.
    row->addWidget(new RowIconButton("minus.circle",
                                     ui::Tr::tr("Remove the rule \u201C%1\u201D").arg(sentence), false,
                                     [&prefs, id = rule.id] {
                                         prefs.modifyLockRules([&](std::vector<LockRule>& rules) {
                                             // Matching by id removes the right rule even if the
                                             // list has changed since the line was made. If the id
                                             // is already gone, nothing is erased.
                                             std::erase_if(rules, [&](const LockRule& r) { return r.id == id; });
                                         });
                                     }));
    return line;
}

// The stored text of a rule that could not be read, shortened to one line.
constexpr qsizetype storedTextShown = 90;

// Such a rule is known only by its position, as its text gave no id to go by. The index is right
// only while the list stays as it was when the line was built, so lines must be built anew after
// each removal.
QWidget* unreadableRuleLine(Preferences& prefs, std::size_t index, const UnreadableLockRule& rule, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView("exclamationmark.triangle.fill", 14, Theme::warning), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(new ThemedLabel(ui::Tr::tr("A saved rule couldn\u2019t be read and isn\u2019t applied"),
                                     12.5, Theme::textPrimary));
    QString stored = q(rule.json);
    // The ellipsis counts towards the limit: a text of 90 characters is shown whole, one of 91
    // becomes its first 89 and the ellipsis.
    if (stored.size() > storedTextShown) {
        stored = stored.left(storedTextShown - 1) + QChar(0x2026);
    }
    auto* detail = new ThemedLabel(stored, 11, Theme::textTertiary);
    // A label guesses the format by default, and stored text that looks like markup would be
    // rendered instead of shown as it is.
    detail->setTextFormat(Qt::PlainText);
    detail->setToolTip(q(rule.json));
    words->addWidget(detail);
    row->addLayout(words, 1);
    row->addWidget(new RowIconButton("minus.circle", ui::Tr::tr("Remove the rule that couldn\u2019t be read"),
                                     false, [&prefs, index] { prefs.removeUnreadableLockRule(index); }),
                   0, Qt::AlignTop);
    return line;
}

// Picks one of several whole sentences instead of joining parts, so each can be translated with
// its own word order. Without a name lookup the application appears by its identifier.
QString ruleSentence(const LockRule& rule, const std::function<std::string(const std::string&)>& appName) {
    if (rule.bundleID) {
        const QString app = q(appName ? appName(*rule.bundleID) : *rule.bundleID);
        // Both values go into one arg call, which fills the places in a single pass. With two
        // chained calls, a "%2" inside the first value would be replaced as well. The kind's title
        // is lowercased because it stands in mid-sentence.
        return rule.kind ? ui::Tr::tr("Lock %1 from %2").arg(q(Text::lowercased(title(*rule.kind))), app)
                         : ui::Tr::tr("Lock everything from %1").arg(app);
    }
    return rule.kind ? ui::Tr::tr("Lock %1").arg(q(Text::lowercased(title(*rule.kind))))
                     : ui::Tr::tr("Lock everything");
}

} // namespace

std::string lockRuleSentence(const LockRule& rule, const std::function<std::string(const std::string&)>& appName) {
    return ruleSentence(rule, appName).toStdString();
}

// The closure that builds the rule lines holds the context itself by reference, so the context,
// and not only the preferences, must live as long as the pane.
QWidget* makeLockedPane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    auto* pane = new SettingsPaneView;

    // The shortcut's text is made by KeyCodes and filled in for %1, so the translated sentence
    // doesn't spell out the keys.
    const QString lockKeys = q(KeyCodes::displayText(KeyCodes::ansiL, KeyCodes::ctrlMask));
    SettingsGroup* locked = pane->addGroup(
        ui::Tr::tr("Locked items"),
        ui::Tr::tr(
            "Locked items are encrypted on this computer with a key kept in your keyring, and blurred until "
            "you unlock them with your password. Press %1 on an item to lock it.")
            .arg(lockKeys));
    // The values are minutes, so "1 hour" is 60.
    locked->add(new SettingRow(ui::Tr::tr("Lock again after"), std::nullopt,
                               preferencePicker<std::int64_t>(
                                   prefs, Setting::relockMinutes,
                                   {{ui::Tr::tr("1 minute"), 1},
                                    {ui::Tr::tr("5 minutes"), 5},
                                    {ui::Tr::tr("15 minutes"), 15},
                                    {ui::Tr::tr("1 hour"), 60}},
                                   [&prefs] { return prefs.relockMinutes(); },
                                   [&prefs](std::int64_t minutes) { prefs.setRelockMinutes(minutes); },
                                   pickerWidth)));
    locked->add(new SettingRow(ui::Tr::tr("Lock when the computer sleeps or locks"), std::nullopt,
                               preferenceSwitch(prefs, Setting::relockOnSleep, &Preferences::relockOnSleep,
                                                &Preferences::setRelockOnSleep)));

    SettingsGroup* always = pane->addGroup(
        ui::Tr::tr("Always lock"), ui::Tr::tr("New items matching a rule are locked as soon as they\u2019re "
                                              "copied."));
    // The builder reads both lists from the preferences on each run and captures no rules, so a
    // later run shows what is stored then. It is tied to the lockRules setting.
    always->add(new RebuildingColumn(
        prefs, {Setting::lockRules},
        [&prefs, &context](QVBoxLayout& column, QWidget& parent) {
            for (const LockRule& rule : prefs.lockRules()) {
                column.addWidget(ruleLine(prefs, rule, context, &parent));
            }
            // Unreadable rules follow the readable ones, and their index counts from 0 in their
            // own list, as the removal expects.
            for (std::size_t i = 0; i < prefs.unreadableLockRules().size(); ++i) {
                column.addWidget(unreadableRuleLine(prefs, i, prefs.unreadableLockRules()[i], &parent));
            }
            // The placeholder needs both lists to be empty; a single unreadable rule is enough to
            // keep it away.
            if (prefs.lockRules().empty() && prefs.unreadableLockRules().empty()) {
                column.addWidget(new ThemedLabel(ui::Tr::tr("No rules yet."), 12.5, Theme::textTertiary));
            }
        },
        6));
    // The form knows nothing of the preferences or the lines above it. These hooks connect it: a
    // new rule is appended to the stored list, and so comes last among the readable ones.
    always->add(new LockRuleAdder({
        .add = [&prefs](LockRule rule) {
            prefs.modifyLockRules([&](std::vector<LockRule>& rules) { rules.push_back(std::move(rule)); });
        },
        .chooseApplication = [choose = context.chooseApplications](QWidget* parent) -> std::optional<std::string> {
            // An unset hook is treated like a cancelled choice: both give an empty list, and so no
            // application.
            std::vector<std::string> chosen = choose ? choose(parent, false) : std::vector<std::string>();
            // Only the first entry is used, as a rule holds one application. On an empty result
            // the form keeps the one it had.
            return chosen.empty() ? std::nullopt : std::optional(std::move(chosen.front()));
        },
        .appName = context.appDisplayName,
    }));
    return pane;
}

} // namespace orvel
