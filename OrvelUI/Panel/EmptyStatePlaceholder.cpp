/*
 * Shows a centred symbol, title and message, held in the middle by equal stretches above and
 * below. setContent() stores the symbol's name and fills the labels; applyColours() then renders
 * the symbol and sets the text colours, and runs again on each theme change.
 */
#include "OrvelUI/Panel/EmptyStatePlaceholder.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvel {
namespace {

constexpr int symbolSide = 30;
constexpr int messageWidth = 340;

} // namespace

EmptyStatePlaceholder::EmptyStatePlaceholder(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(8);
    layout->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(this);
    title_->setFont(Fonts::system(14, QFont::DemiBold));
    title_->setAlignment(Qt::AlignCenter);
    message_ = new QLabel(this);
    message_->setFont(Fonts::system(12));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setMaximumWidth(messageWidth);
    // Plain text makes any markup in the message appear literally instead of being interpreted.
    message_->setTextFormat(Qt::PlainText);
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    layout->addWidget(message_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The constructor applies no colours itself, as there is no symbol to draw until setContent()
    // supplies one.
    connect(&Appearance::current(), &Appearance::changed, this, &EmptyStatePlaceholder::applyColours);
}

void EmptyStatePlaceholder::setContent(std::string symbol, const QString& title, const QString& message) {
    symbol_ = std::move(symbol);
    title_->setText(title);
    message_->setText(message);
    setAccessibleName(title + QLatin1Char(' ') + message);
    applyColours();
}

QString EmptyStatePlaceholder::title() const { return title_->text(); }
QString EmptyStatePlaceholder::message() const { return message_->text(); }

void EmptyStatePlaceholder::applyColours() {
    // The colour is part of the rendered pixmap, so a new theme needs a new pixmap; this is why
    // the symbol's name is kept.
    icon_->setPixmap(Symbols::pixmap(symbol_, QSize(symbolSide, symbolSide), Theme::textTertiary.current(),
                                     devicePixelRatioF()));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::textPrimary.current().name()));
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::textSecondary.current().name()));
}

} // namespace orvel
