/*
 * Lays out the locked card in its constructor as a column of symbol, title, wrapped message and
 * button, and ties the caller's function to the button's click.
 */
#include "OrvelUI/Preview/LockedCard.h"

#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/Tr.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvel {

LockedCard::LockedCard(std::function<void()> unlock, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    // This stretch and the one added last split the spare height evenly, which keeps the column
    // centred vertically.
    column->addStretch(1);
    column->addWidget(PreviewCardStyle::symbol("lock.fill", 32, Theme::accent, this), 0, Qt::AlignHCenter);
    QLabel* title =
        PreviewCardStyle::label(ui::Tr::tr("This item is locked"),
                                Fonts::withDesign(Fonts::system(18, QFont::DemiBold), Fonts::Design::rounded),
                                Theme::textPrimary, this);
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* message = PreviewCardStyle::label(
        ui::Tr::tr("It\u2019s encrypted on this computer. Unlock with your password to view it."),
        Fonts::system(13), Theme::textSecondary, this);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    // The height set next is computed for this same width, so the two must change together.
    message->setFixedWidth(messageWidth);
    // A box layout does not ask a wrapping label for its height at a width: set it here.
    message->setFixedHeight(message->heightForWidth(messageWidth));
    column->addWidget(message, 0, Qt::AlignHCenter);
    button_ = new PrimaryButton(ui::Tr::tr("Unlock"), this);
    // The closure owns the function for as long as the connection lasts. Calling an empty
    // std::function throws, hence the test inside.
    connect(button_, &QPushButton::clicked, this, [unlock = std::move(unlock)] {
        if (unlock) {
            unlock();
        }
    });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace orvel
