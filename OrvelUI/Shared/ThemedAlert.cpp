/*
 * Builds a modal dialog from a message, optional extras and a list of buttons, and reports the
 * answer as an index into that list. The constructor lays everything out, picks the default button
 * and fixes the window's size. ask() then runs the dialog's own event loop until a click or a key
 * ends it. Clicks and Escape both record their answer in chosen_ before closing the dialog, and
 * ask() returns what it finds there.
 */
#include "OrvelUI/Shared/ThemedAlert.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/ModalCard.h"
#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {
namespace {

constexpr int symbolSide = 32;
constexpr int spacing = 12;
constexpr int inset = 22;

} // namespace

ThemedAlert::ThemedAlert(QString message, QString informative, std::vector<Button> buttons, std::string symbol,
                         QWidget* parent, const QImage& picture)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), message_(std::move(message)),
      informative_(std::move(informative)) {
    setWindowTitle(QStringLiteral("Tavra"));
    setAccessibleName(message_);
    setAccessibleDescription(informative_);
    setModal(true);
    const bool translucent = WindowChrome::compositing();
    // Translucency has to be set before the native window exists, so it is settled here and reused
    // for the card's padding and the window's shape below.
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(inset, inset, inset, inset - 4);
    column->setSpacing(spacing);
    auto* head = new QHBoxLayout;
    head->setSpacing(spacing);
    if (!symbol.empty() && Symbols::contains(symbol)) {
        // Only a warning's symbol takes the warning colour.
        const ThemeColor& tint = symbol.starts_with("exclamationmark") ? Theme::warning : Theme::accent;
        head->addWidget(new SymbolView(std::move(symbol), symbolSide, tint, {}, content), 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    const auto addText = [&](const QString& text, double points, const ThemeColor& colour, QFont::Weight weight) {
        auto* label = new ThemedLabel(text, points, colour, weight, content);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The fixed width gives wrapped text a definite height when the dialog is sized. It is 360
        // - 32 - 12 = 316, and stays so when there is no symbol.
        label->setFixedWidth(contentWidth - symbolSide - spacing);
        texts->addWidget(label);
    };
    addText(message_, 14, Theme::textPrimary, QFont::DemiBold);
    if (!informative_.isEmpty()) {
        addText(informative_, 12, Theme::textSecondary, QFont::Normal);
    }
    head->addLayout(texts, 1);
    column->addLayout(head);
    if (!picture.isNull()) {
        // Drawn at whole-pixel steps so that a code's modules stay sharp.
        const int side = pictureSide - pictureSide % std::max(1, picture.width());
        auto* shown = new QLabel(content);
        shown->setPixmap(QPixmap::fromImage(picture).scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation));
        shown->setAccessibleName(message_);
        column->addWidget(shown, 0, Qt::AlignHCenter);
    }

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    const bool hasDestructive = std::ranges::any_of(buttons, [](const Button& b) { return b.role == Role::destructive; });
    std::optional<std::size_t> byDefault;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Button& b = buttons[i];
        QPushButton* button = nullptr;
        if (b.role == Role::cancel) {
            button = new SecondaryButton(b.title, content);
            // The first cancel button keeps the role; a later one does not replace it.
            cancel_ = cancel_.value_or(i);
        } else {
            auto* primary = new PrimaryButton(b.title, content);
            primary->setDestructive(b.role == Role::destructive);
            button = primary;
            if (b.role == Role::normal && !byDefault) {
                byDefault = i;
            }
        }
        // Inside a dialog a push button is auto-default, and would become the default on taking
        // focus. Turning that off keeps Return on the button chosen below.
        button->setAutoDefault(false);
        // The index is captured by value and refers to the caller's list, so the order on screen
        // does not affect the answer.
        connect(button, &QPushButton::clicked, this, [this, i] {
            chosen_ = i;
            accept();
        });
        buttons_.push_back(button);
    }
    // The order on screen: cancel first, then the others, as desktop dialogs place them.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (cancel_ == i) {
            // Position 0 holds the stretch, so 1 is the leftmost button. Given OK and Cancel, the
            // row shows Cancel, OK, yet Cancel still answers 1.
            row->insertWidget(1, buttons_[i]);
        } else {
            row->addWidget(buttons_[i]);
        }
    }
    // This overrides the normal button picked in the loop. Without a cancel button byDefault
    // becomes empty, and no button is made the default.
    if (hasDestructive) {
        byDefault = cancel_;
    }
    if (byDefault) {
        buttons_[*byDefault]->setDefault(true);
        buttons_[*byDefault]->setFocus();
    }
    column->addLayout(row);

    auto* card = new ModalCard(content, translucent ? cardPadding : 0, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    adjustSize();
    setFixedSize(sizeHint());
    // Without compositing the corners cannot be transparent, so the window itself is cut to shape.
    // This follows setFixedSize because the outline is taken from the final rect().
    if (!translucent) {
        WindowChrome::shapeTo(*this, WindowChrome::roundedRect(QRectF(rect()), ModalCard::radius));
    }
}

void ThemedAlert::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Recorded before reject(), so Escape answers with the cancel button's index, or with none
        // if there is no such button.
        chosen_ = cancel_;
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        for (QPushButton* button : buttons_) {
            if (button->isDefault()) {
                // click() goes through the same handler as the mouse, which sets chosen_ and
                // accepts.
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

std::optional<std::size_t> ThemedAlert::ask() {
    // Clears the answer of an earlier call, which would otherwise be returned if this one is
    // closed without a choice.
    chosen_.reset();
    PointerScreen::showOnPointerScreen(*this);
    exec();
    return chosen_;
}

} // namespace orvel
