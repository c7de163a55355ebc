// The About pane: the application's name, version and promise, the release notes, the feedback
// form, the maker's privacy page and change log, and the licence of the material built in.
#include "OrvelCore/Base/BuildSettings.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/CalloutView.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/LinkOpener.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace orvel {
namespace {

constexpr int iconSide = 64;

QString q(std::string_view text) { return SettingsText::q(text); }

// The accessible name is separate from the title because two buttons here show the same words and
// a screen reader has to tell them apart. The button itself is the connection's context, so the
// action is released along with it.
SecondaryButton* button(const QString& title, const QString& accessibleName, std::function<void()> action,
                        QWidget* parent) {
    auto* made = new SecondaryButton(title, parent);
    made->setAccessibleName(accessibleName);
    QObject::connect(made, &QPushButton::clicked, made, [action = std::move(action)] {
        // The actions come from the context and may be empty. Calling an empty std::function
        // throws, so a click then does nothing.
        if (action) {
            action();
        }
    });
    return made;
}

} // namespace

// Builds a pane whose content is fixed once made: the texts, the version and the addresses are
// read here, and nothing is refreshed later. The two callbacks are copied out of the context into
// their buttons, so a click does not need the context any more.
QWidget* makeAboutPane(SettingsContext& context) {
    auto* pane = new SettingsPaneView;
    SettingsGroup* about = pane->addGroup(std::nullopt, std::nullopt);

    auto* identity = new QWidget;
    auto* line = new QHBoxLayout(identity);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    auto* icon = new QLabel(identity);
    icon->setFixedSize(iconSide, iconSide);
    // The pixel ratio is passed along with the side because the label's size is in logical pixels:
    // at a ratio of 2, a side of 64 covers 128 device pixels.
    icon->setPixmap(applicationIcon(iconSide, icon->devicePixelRatioF()));
    icon->setAccessibleName(QStringLiteral("Tavra"));
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new ThemedLabel(QStringLiteral("Tavra"), 22, Theme::textPrimary, QFont::DemiBold);
    // The rounded design is applied to the font the label already has, so this has to follow the
    // constructor, which sets the size and weight.
    name->setFont(Fonts::withDesign(name->font(), Fonts::Design::rounded));
    texts->addWidget(name);
    texts->addWidget(
        new ThemedLabel(ui::Tr::tr("Version %1").arg(q(context.appVersion)), 12.5, Theme::textSecondary));
    texts->addWidget(
        new ThemedLabel(ui::Tr::tr("Everything you copy, one keystroke away."), 12.5, Theme::textTertiary));
    line->addLayout(texts);
    line->addStretch(1);
    about->add(identity);

    // Two buttons say "What’s New": the notes inside Tavra, and the change log on the web site.
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    const QString whatsNew = ui::Tr::tr("What\u2019s New");
    row->addWidget(button(whatsNew, whatsNew, context.openWhatsNew, actions));
    row->addWidget(button(ui::Tr::tr("Send Feedback\u2026"), ui::Tr::tr("Send Feedback\u2026"),
                          context.sendFeedback, actions));
    const BuildSettings& build = BuildSettings::current();
    row->addWidget(button(
        ui::Tr::tr("Privacy"), ui::Tr::tr("Privacy page"),
        [url = q(build.privacyURL)] { LinkOpener::current().open(QUrl(url)); }, actions));
    row->addWidget(button(
        whatsNew, ui::Tr::tr("Change log on the web"),
        [url = q(build.changelogURL)] { LinkOpener::current().open(QUrl(url)); }, actions));
    row->addStretch(1);
    about->add(actions);

    auto* promise = new QWidget;
    auto* promiseRow = new QHBoxLayout(promise);
    promiseRow->setContentsMargins(0, 0, 0, 0);
    promiseRow->setSpacing(6);
    promiseRow->addWidget(new SymbolView("lock.shield", 12, Theme::textSecondary, QSize(14, 14), promise), 0, Qt::AlignVCenter);
    auto* promiseText = new ThemedLabel(
        ui::Tr::tr("No tracking, no analytics, no account. Everything you copy lives only on this computer."),
        11.5, Theme::textSecondary);
    // Wrapping lets the sentence break in a narrow window, and the stretch factor below gives it
    // all the width the symbol leaves.
    promiseText->setWordWrap(true);
    promiseRow->addWidget(promiseText, 1);
    about->add(promise);

    pane->add(
        SettingsText::note(ui::Tr::tr("Symbols from Bootstrap Icons, \u00A9 2019\u20132021 The Bootstrap "
                                      "Authors, used under the MIT licence. "
                                      "The full licence texts are in /usr/share/doc/tavra/copyright.")));
    return pane;
}

} // namespace orvel
