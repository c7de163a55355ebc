/*
 * Lays out an envelope symbol, a selectable address and a button in a vertically centred column,
 * and passes the button's clicks to the callback it was given.
 */
#include "OrvelUI/Preview/EmailCard.h"

#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/Tr.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvel {

EmailCard::EmailCard(const QString& address, std::function<void()> open, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(PreviewCardStyle::symbol("envelope", 34, Theme::accent, this), 0, Qt::AlignHCenter);
    address_ = PreviewCardStyle::label(address,
                                       Fonts::withDesign(Fonts::system(20, QFont::DemiBold), Fonts::Design::rounded),
                                       Theme::textPrimary, this);
    // Keeps an address that contains markup characters from being rendered as rich text: "<b>"
    // shows as typed.
    address_->setTextFormat(Qt::PlainText);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address_->setAlignment(Qt::AlignHCenter);
    column->addWidget(address_, 0, Qt::AlignHCenter);
    button_ = new PrimaryButton(ui::Tr::tr("New Email"), this);
    // The callback is moved into the connection, which keeps it as long as the button and the card
    // exist.
    connect(button_, &QPushButton::clicked, this, [open = std::move(open)] {
        // Calling an empty std::function would throw, so a card without a callback ignores the
        // click.
        if (open) {
            open();
        }
    });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace orvel
