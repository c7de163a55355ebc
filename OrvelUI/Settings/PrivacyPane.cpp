// The Privacy pane: the privacy summary, clipboard access, the applications never recorded, what
// happens to copies that look like secrets, link previews and hiding from screen sharing.
#include "OrvelServices/Access/ClipboardAccessGroup.h"
#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelServices/Words/Tr.h"
#include "OrvelUI/Settings/AppListEditor.h"
#include "OrvelUI/Settings/LocalOnlyGroup.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/Updater.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {
namespace {

using Setting = Preferences::Setting;
using SettingsText::q;

// A text the services mark for translation, as the window shows it.
QString marked(std::string_view text) {
    // The copy into a std::string supplies the closing zero that c_str() promises; a string_view
    // need not end in one.
    return services::Tr::tr(std::string(text).c_str());
}

// Shared by both pickers on this pane, so they are equally wide and line up at the right edge of
// their rows.
constexpr int pickerWidth = 200;

// The coloured dot in front of the clipboard-access state.
class StateDot final : public QWidget {
public:
    // The indicator is fixed for the life of the dot. A new access state gets a new dot, because
    // the whole card is built again.
    explicit StateDot(ClipboardAccessGroup::Indicator indicator) : indicator_(indicator) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        switch (indicator_) {
        // The colour is asked for at paint time and not stored, so a repaint uses the colour that
        // is current then.
        case ClipboardAccessGroup::Indicator::success: painter.setBrush(Theme::success.current()); break;
        case ClipboardAccessGroup::Indicator::muted: painter.setBrush(Theme::textTertiary.current()); break;
        case ClipboardAccessGroup::Indicator::warning: painter.setBrush(Theme::warning.current()); break;
        }
        painter.drawEllipse(rect());
    }

private:
    ClipboardAccessGroup::Indicator indicator_;
};

// Clipboard access as the system reports it now, read afresh when the pane is made and again on
// "Check Again". There is no system page to open on Linux, so that button is left out.
QWidget* clipboardAccess(SettingsContext& context) {
    // The context's access pointer is dereferenced below, so callers must check it for null first,
    // as makePrivacyPane does. The holder stays the same widget for the life of the pane while the
    // card inside it is replaced.
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    // Shared ownership, because the build function, the switch and the button each keep a copy in
    // their lambdas. The group lives until the last of them is gone, so a card waiting for
    // deletion can still use it.
    auto group = std::make_shared<ClipboardAccessGroup>(*context.access, context.preferences);
    // Runs once for each pane, before the first content() is read. Later builds do not repeat it.
    group->appeared();
    const auto build = [group, holder, outer] {
        // takeAt() hands over the layout item but does not delete its widget, so the two are
        // disposed of separately. On the first build the layout is empty and the loop does
        // nothing.
        while (QLayoutItem* item = outer->takeAt(0)) {
            if (item->widget() != nullptr) {
                // Hidden at once and deleted later: if the value changes during a click inside the
                // card, the clicked control must survive until its handler returns, yet the old
                // card must not show beside the new one.
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        // One snapshot serves the whole card, so its dot, label, explanation and optional rows
        // agree with each other.
        const ClipboardAccessGroup::Content content = group->content();
        if (!content.showsState) {
            // Nothing to set or check: what the system does is the group's whole content.
            auto* card = new SettingsGroup(marked(ClipboardAccessGroup::title), std::nullopt, holder);
            // Here the footer text becomes the body of the card, so it is larger than a footer
            // note and the group gets no footer of its own.
            auto* words = new ThemedLabel(q(content.footer), 12.5, Theme::textSecondary);
            words->setWordWrap(true);
            card->add(words);
            outer->addWidget(card);
            return;
        }
        auto* card = new SettingsGroup(marked(ClipboardAccessGroup::title), q(content.footer), holder);
        auto* state = new QWidget;
        auto* stateLine = new QHBoxLayout(state);
        stateLine->setContentsMargins(0, 0, 0, 0);
        stateLine->setSpacing(6);
        stateLine->addWidget(new StateDot(content.indicator));
        stateLine->addWidget(new ThemedLabel(q(content.stateLabel), 12.5, Theme::textPrimary, QFont::Medium));
        card->add(new SettingRow(marked(ClipboardAccessGroup::rowTitle), std::nullopt, state));
        card->add(SettingsText::note(q(content.explanation)));
        // This value belongs to the group, so the switch is bound by functions and not to a
        // Preferences setting. It reads the group again after a flip, and shows a change made
        // elsewhere only when the card is next built.
        if (content.showsToggle) {
            auto* toggle = boundSwitch([group] { return group->captureAnyway(); },
                                       [group](bool on) { group->setCaptureAnyway(on); });
            card->add(
                new SettingRow(marked(ClipboardAccessGroup::captureAnywayToggle), std::nullopt, toggle));
        }
        if (content.showsButtons) {
            auto* again = new SecondaryButton(marked(ClipboardAccessGroup::checkAgainButton));
            // The click only asks for a new check. The card is replaced when the access object
            // reports a changed value, so a check that finds the same state leaves it as it is.
            QObject::connect(again, &QPushButton::clicked, again, [group] { group->checkAgain(); });
            // The extra widget gives the button a line with a stretch after it, which keeps the
            // button at its natural width on the left.
            auto* line = new QWidget;
            auto* buttons = new QHBoxLayout(line);
            buttons->setContentsMargins(0, 0, 0, 0);
            buttons->addWidget(again);
            buttons->addStretch(1);
            card->add(line);
        }
        outer->addWidget(card);
    };
    build();
    // With holder as the context object the connection ends when holder is destroyed. That matters
    // because build keeps plain pointers to holder and its layout.
    QObject::connect(context.access, &PasteboardAccessStatus::valueChanged, holder, build);
    return holder;
}

} // namespace

QWidget* makePrivacyPane(SettingsContext& context) {
    Preferences& prefs = context.preferences;
    auto* pane = new SettingsPaneView;

    // Worked out once, when the pane is made. An updater without a controller counts as not
    // checking for updates, so both pointers have to be set.
    const LocalOnlyGroup::OwnConnections connections{
        .checksForUpdates = context.updater != nullptr && context.updater->controller() != nullptr,
        .fetchesRules = context.fetchesRemoteRules,
    };
    pane->add(LocalOnlyGroup::make(context.dataDirectory, connections, context.revealFolder));
    // Without an access object there is no state to report, and the group is left out altogether.
    if (context.access != nullptr) {
        pane->add(clipboardAccess(context));
    }

    SettingsGroup* ignored = pane->addGroup(
        ui::Tr::tr("Never save copies from"),
        ui::Tr::tr(
            "Password managers are listed by default. Anything a password manager marks as sensitive is "
            "never saved, from any app."));
    ignored->add(appListSetting(context, Setting::excludedBundleIDs, ui::Tr::tr("Ignored apps"),
                                &Preferences::excludedBundleIDs, &Preferences::setExcludedBundleIDs));

    SettingsGroup* secrets = pane->addGroup(ui::Tr::tr("Secrets"),
                                            ui::Tr::tr("Tavra recognises API keys, tokens, card numbers, "
                                                       "one-time codes and private keys on this computer."));
    // Two things follow this setting: the picker here shows it, and the column below adds or drops
    // its row when it changes.
    secrets->add(new SettingRow(
        ui::Tr::tr("When something looks like a secret"), std::nullopt,
        preferencePicker<SensitiveHandling>(
            prefs, Setting::sensitiveHandling,
            {{ui::Tr::tr("Keep it briefly"), SensitiveHandling::expire},
             {ui::Tr::tr("Don\u2019t save it"), SensitiveHandling::skip},
             {ui::Tr::tr("Keep it (masked)"), SensitiveHandling::keep}},
            [&prefs] { return prefs.sensitiveHandling(); },
            [&prefs](SensitiveHandling handling) { prefs.setSensitiveHandling(handling); }, pickerWidth)));
    // Present only while secrets are kept briefly; the stored minutes stay when it goes.
    secrets->add(new RebuildingColumn(
        prefs, {Setting::sensitiveHandling},
        [&prefs](QVBoxLayout& column, QWidget&) {
            // Returning without adding a row leaves the column empty, and RebuildingColumn then
            // hides itself, so no gap stays under the picker.
            if (prefs.sensitiveHandling() != SensitiveHandling::expire) {
                return;
            }
            // The stored number is matched against the choices: 60 selects the fourth, "1 hour". A
            // stored 30 matches none, so the picker shows no choice, and the stored value stays
            // until the user picks one. The picker is made anew each time the row returns and
            // reads the minutes then.
            column.addWidget(new SettingRow(
                ui::Tr::tr("Delete after"), std::nullopt,
                preferencePicker<std::int64_t>(
                    prefs, Setting::sensitiveExpiryMinutes,
                    {{ui::Tr::tr("1 minute"), 1},
                     {ui::Tr::tr("5 minutes"), 5},
                     {ui::Tr::tr("10 minutes"), 10},
                     {ui::Tr::tr("1 hour"), 60}},
                    [&prefs] { return prefs.sensitiveExpiryMinutes(); },
                    [&prefs](std::int64_t minutes) { prefs.setSensitiveExpiryMinutes(minutes); },
                    pickerWidth)));
        },
        0));

    SettingsGroup* network = pane->addGroup(ui::Tr::tr("Network"), std::nullopt);
    network->add(
        new SettingRow(ui::Tr::tr("Link previews"),
                       ui::Tr::tr("Titles, images and icons fetched directly from each site you copy a link "
                                  "from. Never through a third party."),
                       preferenceSwitch(prefs, Setting::linkPreviews, &Preferences::linkPreviews,
                                        &Preferences::setLinkPreviews)));

    SettingsGroup* sharing = pane->addGroup(ui::Tr::tr("Screen sharing"), std::nullopt);
    sharing->add(new SettingRow(ui::Tr::tr("Hide Tavra when sharing or recording the screen"), std::nullopt,
                                preferenceSwitch(prefs, Setting::hideFromScreenSharing,
                                                 &Preferences::hideFromScreenSharing,
                                                 &Preferences::setHideFromScreenSharing)));
    // Added as a row of the card, so the sentence stands right under the switch it qualifies.
    sharing->add(SettingsText::note(
        ui::Tr::tr("X11 lets any application read the screen, so this has no effect here.")));
    return pane;
}

} // namespace orvel
