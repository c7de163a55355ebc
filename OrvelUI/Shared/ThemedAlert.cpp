#include "OrvelUI/Shared/ThemedAlert.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/ModalCard.h"
#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {
namespace {

constexpr int symbolSide = 32;
constexpr int spacing = 12;
constexpr int inset = 22;

// The card's texts take their colours from the theme, again at each change of appearance while
// the alert is open.
class ThemedLabel final : public QLabel {
public:
    ThemedLabel(const QString& text, const ThemeColor& colour, QFont font, QWidget* parent)
        : QLabel(text, parent), colour_(colour) {
        setFont(font);
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        recolour();
        connect(&Appearance::current(), &Appearance::changed, this, [this] { recolour(); });
    }

private:
    void recolour() {
        QPalette shown = palette();
        shown.setColor(QPalette::WindowText, colour_.current());
        setPalette(shown);
    }

    const ThemeColor& colour_;
};

class SymbolView final : public QWidget {
public:
    SymbolView(std::string symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(symbolSide, symbolSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, Symbols::pixmap(symbol_, size(), Theme::warning.current(), devicePixelRatioF()));
    }

private:
    std::string symbol_;
};

} // namespace

ThemedAlert::ThemedAlert(QString message, QString informative, std::vector<Button> buttons, std::string symbol,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), message_(std::move(message)),
      informative_(std::move(informative)) {
    setWindowTitle(QStringLiteral("Tavra"));
    setAccessibleName(message_);
    setAccessibleDescription(informative_);
    setModal(true);
    const bool translucent = WindowChrome::compositing();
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
        head->addWidget(new SymbolView(std::move(symbol), content), 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* title = new ThemedLabel(message_, Theme::textPrimary, Fonts::system(14, QFont::DemiBold), content);
    title->setFixedWidth(contentWidth - symbolSide - spacing);
    texts->addWidget(title);
    if (!informative_.isEmpty()) {
        auto* detail = new ThemedLabel(informative_, Theme::textSecondary, Fonts::system(12), content);
        detail->setFixedWidth(contentWidth - symbolSide - spacing);
        texts->addWidget(detail);
    }
    head->addLayout(texts, 1);
    column->addLayout(head);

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
            cancel_ = cancel_.value_or(i);
        } else {
            auto* primary = new PrimaryButton(b.title, content);
            primary->setDestructive(b.role == Role::destructive);
            button = primary;
            if (b.role == Role::normal && !byDefault) {
                byDefault = i;
            }
        }
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, i] {
            chosen_ = i;
            accept();
        });
        buttons_.push_back(button);
    }
    // The order on screen: cancel first, then the others, as desktop dialogs place them.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (cancel_ == i) {
            row->insertWidget(1, buttons_[i]);
        } else {
            row->addWidget(buttons_[i]);
        }
    }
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
    if (!translucent) {
        WindowChrome::shapeTo(*this, WindowChrome::roundedRect(QRectF(rect()), ModalCard::radius));
    }
}

void ThemedAlert::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        chosen_ = cancel_;
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        for (QPushButton* button : buttons_) {
            if (button->isDefault()) {
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

std::optional<std::size_t> ThemedAlert::ask() {
    chosen_.reset();
    PointerScreen::showOnPointerScreen(*this);
    exec();
    return chosen_;
}

} // namespace orvel
