// The Pasting pane: whether Tavra can press Ctrl+V for the user, putting the previous clipboard
// back, the separator between several pasted clips, and the applications that only get a copy.
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Settings/AppListEditor.h"
#include "OrvelUI/Settings/ChoiceWords.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QTimer>

namespace orvel {
namespace {

using Setting = Preferences::Setting;
using SettingsText::q;

constexpr int pickerWidth = 200;
// Only how often the state is read; the timer that uses it runs while the widget is visible, so a
// hidden pane asks nothing.
constexpr std::chrono::seconds trustPoll{1};

// Whether keys can be pressed for the user, read once a second while the pane shows. Without it
// there is no system page that grants it (it is the X server's XTEST extension), so no button.
class TrustState final : public QWidget {
public:
    explicit TrustState(std::function<bool()> trusted) : trusted_(std::move(trusted)) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        icon_ = new SymbolView("checkmark.circle.fill", 14, Theme::success);
        label_ = new ThemedLabel({}, 12.5, Theme::success, QFont::Medium);
        line->addWidget(icon_);
        line->addWidget(label_);
        // The interval is set here but the timer starts in showEvent. The refresh() below gives
        // the label and icon their first state, so the row has its text before it is laid out.
        timer_.setInterval(trustPoll);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
        refresh();
    }
    // The last state drawn, not a new reading. While the pane shows it can lag by up to one
    // interval, and while hidden it keeps the value from before.
    bool shownTrusted() const { return shown_; }

protected:
    // Reads before starting the timer, because the first tick comes a full second later and the
    // state may have changed while the pane was hidden.
    void showEvent(QShowEvent*) override {
        refresh();
        timer_.start();
    }
    void hideEvent(QHideEvent*) override { timer_.stop(); }

private:
    void refresh() {
        // An empty function counts as not available, so the widget works without a source.
        const bool now = trusted_ && trusted_();
        // Skips the repaint when nothing changed. The text test is needed for the first call:
        // shown_ starts false, so a first reading of false would match it and leave the label
        // blank.
        if (now == shown_ && !label_->text().isEmpty()) {
            return;
        }
        shown_ = now;
        label_->setText(shown_ ? ui::Tr::tr("Available") : ui::Tr::tr("Not available"));
        label_->setColour(shown_ ? Theme::success : Theme::warning);
        icon_->setSymbol(shown_ ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                         shown_ ? Theme::success : Theme::warning);
    }

    std::function<bool()> trusted_;
    SymbolView* icon_;
    ThemedLabel* label_;
    QTimer timer_;
    bool shown_ = false;
};

} // namespace

QWidget* makePastePane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    auto* pane = new SettingsPaneView;

    // The key text is built once and fills both %1 marks in the footer, since arg() replaces each
    // occurrence of the lowest-numbered mark.
    const QString pasteKeys = q(KeyCodes::displayText(KeyCodes::ansiV, KeyCodes::ctrlMask));
    SettingsGroup* paste = pane->addGroup(
        ui::Tr::tr("Paste into apps"),
        ui::Tr::tr(
            "Tavra presses %1 for you after you pick an item, through the X server\u2019s XTEST extension. "
            "Without it, Tavra copies the item and you press %1. Tavra never reads what you type.")
            .arg(pasteKeys));
    // Passes the function itself, not its result, so TrustState can ask again on each tick.
    paste->add(new SettingRow(ui::Tr::tr("XTEST extension"), std::nullopt,
                              new TrustState(context.canPostKeys)));
    paste->add(new SettingRow(ui::Tr::tr("Put back what was on the clipboard"),
                              ui::Tr::tr("After pasting, restore the previous clipboard contents."),
                              preferenceSwitch(prefs, Setting::restorePreviousClipboard,
                                               &Preferences::restorePreviousClipboard,
                                               &Preferences::setRestorePreviousClipboard)));
    // The order here is the order in the pop-up. The picker finds its entry by value and not by a
    // stored index, so reordering the list does not change what a saved setting means.
    std::vector<Choice<StackSeparator>> separators;
    for (const StackSeparator value : {StackSeparator::none, StackSeparator::newline, StackSeparator::tab,
                                       StackSeparator::returnKey, StackSeparator::comma}) {
        separators.push_back({ChoiceWords::title(value), value});
    }
    // The lambdas hold a reference to the Preferences object and not to the context, so the
    // preferences must outlive the pane. The separators are moved in and must not be read after
    // this.
    paste->add(
        new SettingRow(ui::Tr::tr("When pasting several items, add"), std::nullopt,
                       preferencePicker<StackSeparator>(
                           prefs, Setting::stackSeparator, std::move(separators),
                           [&prefs] { return prefs.stackSeparator(); },
                           [&prefs](StackSeparator value) { prefs.setStackSeparator(value); }, pickerWidth)));

    SettingsGroup* copyOnly = pane->addGroup(
        ui::Tr::tr("Only copy (don\u2019t paste) in"),
        ui::Tr::tr("For apps that don\u2019t accept pasted keystrokes, like some remote desktops."));
    copyOnly->add(appListSetting(context, Setting::copyOnlyBundleIDs, ui::Tr::tr("Copy-only apps"),
                                 &Preferences::copyOnlyBundleIDs, &Preferences::setCopyOnlyBundleIDs));
    return pane;
}

} // namespace orvel
